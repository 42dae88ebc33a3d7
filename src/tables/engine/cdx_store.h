#pragma once
// The pages of one open CDX file, through a bounded cache of decoded nodes.
//
// Memory: a bounded number of leaves and of interior nodes is held, whatever
// the size of the file. Loading drops the least recently used clean node of
// its kind that no operation holds; changed nodes stay until flush, or until
// trim (called between operations, when every node is whole again) finds as
// many changed leaves as the leaf bound and writes them, with the changed
// interior nodes too once those reach half their bound or a header waits.
// So the cache exceeds its bounds by at most one operation's nodes.
//
// Write order (so that a crash leaves no pointer to a page never written):
// nodes before headers; among nodes, lower levels before higher ones (a
// parent points to its children); on one level, nodes added since the last
// flush before older ones, newest first (an older node, or one added before
// it, points right to a newer one).
//
// Debug builds assert after each trim that no changed leaf is left once the
// leaf bound was reached and written.

#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/file_system.h"
#include "tables/engine/cdx_format.h"

namespace engine {

class NodeStore {
 public:
  // Interior nodes are few (one per some twenty leaves) and on every path,
  // so they get the larger share.
  explicit NodeStore(size_t leafCapacity = 64, size_t interiorCapacity = 4096)
      : leafCapacity_(leafCapacity), interiorCapacity_(interiorCapacity) {}

  // Takes over an open file. 0 or an error number.
  int attach(std::unique_ptr<platform::OpenFile> file);
  void detach();
  // The file attached; while none is, one that refuses every request
  // (EBADF), as a closed file would.
  platform::OpenFile& file();
  uint64_t fileSize() const { return fileSize_; }

  // The node at offset, at the given level of its tree (0: leaves). A page
  // that does not decode, or whose leaf bit does not match the level, is
  // kErrIndex (message in lastError()).
  std::shared_ptr<Node> load(uint32_t offset, int level, const KeyShape& shape, int& error);
  // A new node at the end of the file (not written until flush).
  std::shared_ptr<Node> allocate(int level, const KeyShape& shape, uint32_t& offset);
  void changed(uint32_t offset);
  // A header to write after the nodes at the next flush.
  void headerChanged(uint32_t offset, const TagHeader& header);

  // Writes what changed, in the order above. 0 or kErrWrite.
  int flush();
  // Between operations: writes and drops nodes when over the bound.
  int trim();
  // Drops every cached node (after the file was replaced).
  void clear();

  const std::string& lastError() const { return lastError_; }

 private:
  struct Slot {
    std::shared_ptr<Node> node;
    KeyShape shape;
    int level = 0;
    bool dirty = false;
    bool fresh = false;
    std::list<uint32_t>::iterator lru;
  };
  void makeRoom(bool interior);
  int writeSlot(uint32_t offset, Slot& slot);
  // Writes the changed nodes (of the leaf level only, or of every level) in
  // the order above. 0 or an error number.
  int writeDirty(bool leavesOnly);
  // An empty node, from those the cache dropped when there are any.
  std::shared_ptr<Node> blankNode();

  size_t leafCapacity_;
  size_t interiorCapacity_;
  std::unique_ptr<platform::OpenFile> file_;
  uint64_t fileSize_ = 0;
  std::unordered_map<uint32_t, Slot> slots_;
  std::list<uint32_t> lru_[2];  // clean leaves, clean interior nodes; most recent first
  size_t dirty_[2] = {0, 0};    // changed leaves, changed interior nodes
  std::vector<std::shared_ptr<Node>> spare_;  // dropped nodes kept for their storage
  std::vector<std::pair<uint32_t, TagHeader>> headers_;
  std::string lastError_;
};

}  // namespace engine
