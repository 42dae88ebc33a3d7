#pragma once
// One B-tree of a CDX file: a tag, or the tag directory.
//
// What a node holds: a leaf holds (key, record number) entries in ascending
// order of key bytes, then record number; an interior node holds one entry
// per child, in the children's order, carrying the key and record number of
// the last entry below that child. Every leaf is at the same depth; nodes of
// one level are linked left to right. Entry 0 of a leaf is never compressed
// against another node.
//
// What a change keeps true:
//  - after any insert or removal, each interior entry still equals the last
//    entry of its child (a change of a node's last entry is carried up);
//  - a leaf that overflows first passes its last entries to its right
//    neighbour; when that neighbour has no room the two are cut into three,
//    the neighbour keeping its last entry; a leaf with no right neighbour that
//    overflows at its end keeps all but the new entry (appends in key order
//    leave full leaves); otherwise it is cut in half. A new node is linked
//    between its neighbours and its parent entry follows its left one's;
//  - a root that splits gets a new root above it, the old one loses its root
//    bit and the header points to the new root;
//  - a leaf left empty is unlinked and its parent entry removed; an empty
//    interior root becomes an empty root leaf. Unlinked pages are not reused.
//
// Write order: see NodeStore; the tag header is written after the nodes.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tables/engine/cdx_store.h"

namespace engine {

// A place in a walk: the entry last returned, and where it was found while
// the tree has not changed since.
struct Position {
  bool valid = false;
  std::string key;
  uint32_t recno = 0;
  uint32_t leaf = 0;
  size_t index = 0;
  uint64_t version = 0;
  // Loop guard: sibling moves in one direction (+1 right, -1 left) since the
  // walk began or last turned; a run longer than the file has pages loops.
  uint64_t steps = 0;
  int direction = 0;
};

class Tree {
 public:
  Tree(NodeStore& store, uint32_t headerOffset, const TagHeader& header, KeyShape shape)
      : store_(store), headerOffset_(headerOffset), header_(header), shape_(shape) {}

  const TagHeader& header() const { return header_; }
  uint32_t headerOffset() const { return headerOffset_; }
  const KeyShape& shape() const { return shape_; }
  // Finds the depth of the tree. 0 or an error number.
  int open();

  // 0 or an error number. Keys have the tree's key length.
  int insert(const std::string& key, uint32_t recno);
  // Removes the entry if it is there; found tells. 0 or an error number.
  int remove(const std::string& key, uint32_t recno, bool& found);

  // Walking in ascending order. Each returns the record number, 0 when there
  // is no such entry (pos then unchanged), or a negative error number.
  long first(Position& pos);
  long last(Position& pos);
  long next(Position& pos);
  long prev(Position& pos);
  // Positions at the first entry for which atOrAfter holds (a predicate that
  // is false, then true, along the order). 0 when none does.
  long lowerBound(const std::function<bool(const std::string&, uint32_t)>& atOrAfter,
                  Position& pos);
  // Sets pos to stand for (key, recno) whether or not it is in the tree:
  // next and prev continue from there.
  void place(const std::string& key, uint32_t recno, Position& pos);
  // Whether pos stands on the entry of this record as last returned, with no
  // change to the tree since: a walk then goes on from the entry itself.
  bool standsOn(const Position& pos, uint32_t recno) const {
    return pos.valid && pos.version == version_ && pos.recno == recno;
  }

 private:
  struct Step {
    std::shared_ptr<Node> node;
    uint32_t offset;
    size_t index;
  };
  using Pred = std::function<bool(const std::string&, uint32_t)>;

  int insertEntry(const std::string& key, uint32_t recno);
  int removeEntry(const std::string& key, uint32_t recno, bool& found);
  // Finds, in each node from the root down, the first entry for which
  // atOrAfter holds (a binary search: the predicate is monotone). Checked:
  // each node visited must be in order (inOrder), else kErrIndex.
  template <class AtOrAfter>
  int descend(const AtOrAfter& atOrAfter, bool rightmost, std::vector<Step>& path,
              bool checked = false);
  // Whether a node reached below path keeps the order a read relies on.
  bool inOrder(const std::vector<Step>& path, const Node& node) const;
  int descendTo(const std::string& key, uint32_t recno, std::vector<Step>& path);
  int refreshUp(std::vector<Step>& path, size_t depth);
  int insertInParent(std::vector<Step>& path, size_t depth, Entry entry);
  int splitLeaf(std::vector<Step>& path);
  int splitInterior(std::vector<Step>& path, size_t depth);
  int linkAfter(uint32_t leftOffset, Node& left, uint32_t newOffset, Node& fresh, int level);
  int newRoot(std::vector<Step>& path, uint32_t rightOffset, const Entry& rightLast);
  int removeFromParent(std::vector<Step>& path, size_t depth);
  int unlink(Node& node, int level);
  bool fits(Node& node) const;
  unsigned leafSize(Node& leaf) const;
  Entry summary(const Node& node, uint32_t offset) const;
  long settle(Position& pos, uint32_t leafOffset, const Node& leaf, size_t index);
  long moveRight(Position& pos, uint32_t& leafOffset, std::shared_ptr<Node>& leaf);
  long moveLeft(Position& pos, uint32_t& leafOffset, std::shared_ptr<Node>& leaf);
  int relocate(Position& pos, uint32_t& leafOffset, std::shared_ptr<Node>& leaf, size_t& index,
               bool& onEntry);
  void changed() { ++version_; }
  int leafLevelRoot() const { return height_ - 1; }

  NodeStore& store_;
  uint32_t headerOffset_;
  TagHeader header_;
  KeyShape shape_;
  int height_ = 1;
  uint64_t version_ = 1;
  std::vector<Step> path_;  // an insert's path, kept for its capacity
};

// Orders entries: key bytes, then record number.
int compareEntry(const std::string& aKey, uint32_t aRecno, const std::string& bKey,
                 uint32_t bRecno);

}  // namespace engine
