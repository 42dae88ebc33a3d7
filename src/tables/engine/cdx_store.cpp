/*
 * Caches the decoded pages of one CDX file by offset, each slot holding the node, its key shape,
 * its tree level and whether it changed or is new since the last write. A clean node that is
 * loaded again moves to the front of its kind's recency list. A changed node leaves that list, so
 * makeRoom only evicts nodes that are written and that no caller still holds through a shared
 * pointer. Trees report changes through changed and headerChanged, and trim and flush write them
 * through writeDirty, whose sort sets the write order. With no file attached, every request goes
 * to a file object that fails with EBADF.
 */
#include "tables/engine/cdx_store.h"

#include <algorithm>
#include <cassert>
#include <cerrno>

#include "tables/engine/vocabulary.h"

namespace engine {

namespace {

// Fails every read, write, size, time, sync and lock request with EBADF, answers false to isFileAt
// and ignores unlocks. Because file() always returns a reference, callers need no null check.
class ClosedFile final : public platform::OpenFile {
 public:
  platform::Result<void> readAt(uint64_t, void*, size_t) const override { return refused(); }
  platform::Result<void> writeAt(uint64_t, const void*, size_t) override { return refused(); }
  platform::Result<uint64_t> size() const override { return refused(); }
  platform::Result<int64_t> modifiedNs() const override { return refused(); }
  bool isFileAt(const std::string&) const override { return false; }
  platform::Result<void> sync() override { return refused(); }
  platform::Result<void> lockRange(uint64_t, uint64_t, int) override { return refused(); }
  void unlockRange(uint64_t, uint64_t) override {}

 private:
  static platform::Failure refused() { return platform::withErrno(platform::hostFailure(EBADF)); }
};

}  // namespace

platform::OpenFile& NodeStore::file() {
  // One instance, which holds no state, serves every store that has no file attached.
  static ClosedFile closed;
  return file_ ? *file_ : closed;
}

// The cached nodes are dropped before the new file is taken, so no node of an earlier file is ever
// served. The length must be a whole number of pages, at least two headers long, and small enough
// for page offsets to fit the uint32_t offsets used throughout.
int NodeStore::attach(std::unique_ptr<platform::OpenFile> file) {
  clear();
  file_ = std::move(file);
  platform::Result<uint64_t> size = file_->size();
  if (!size) return kErrRead;
  fileSize_ = *size;
  if (fileSize_ % kPageSize != 0 || fileSize_ < 2 * kHeaderSize || fileSize_ > 0xFFFFFE00u) {
    lastError_ = "file length is not a whole number of pages";
    return kErrIndex;
  }
  return 0;
}

void NodeStore::detach() {
  clear();
  file_.reset();
  fileSize_ = 0;
}

// Changed nodes and waiting headers are dropped without being written. spare_ and lastError_ are
// kept.
void NodeStore::clear() {
  slots_.clear();
  lru_[0].clear();
  lru_[1].clear();
  dirty_[0] = dirty_[1] = 0;
  headers_.clear();
}

// A cached node is returned at once, but only if it was cached at the same level and key length;
// one page reached both ways means the file is damaged. A clean hit moves to the front of its
// list, and a changed one stays off the list. A miss checks that the offset is a page boundary
// inside the file and past the header, then reads and decodes the page.
std::shared_ptr<Node> NodeStore::load(uint32_t offset, int level, const KeyShape& shape,
                                      int& error) {
  auto found = slots_.find(offset);
  if (found != slots_.end()) {
    Slot& slot = found->second;
    if (slot.level != level || slot.shape.length != shape.length) {
      lastError_ = "a node is reached at two levels or from two tags";
      error = kErrIndex;
      return nullptr;
    }
    auto& list = lru_[slot.level > 0];
    if (!slot.dirty) list.splice(list.begin(), list, slot.lru);
    return slot.node;
  }
  if (offset % kPageSize != 0 || offset < kHeaderSize || offset + uint64_t(kPageSize) > fileSize_) {
    lastError_ = "node pointer outside the file";
    error = kErrIndex;
    return nullptr;
  }
  // Room is made before the new slot exists, so eviction cannot pick the node about to be
  // returned.
  makeRoom(level > 0);
  unsigned char page[kPageSize];
  if (!file().readAt(offset, page, kPageSize)) {
    error = kErrRead;
    return nullptr;
  }
  auto node = blankNode();
  if (!decodeNode(page, shape, offset, fileSize_, *node, lastError_)) {
    error = kErrIndex;
    return nullptr;
  }
  if (node->isLeaf() != (level == 0)) {
    lastError_ = "leaves at different depths";
    error = kErrIndex;
    return nullptr;
  }
  auto& list = lru_[level > 0];
  list.push_front(offset);
  // A newly loaded node starts clean and not fresh, at the front of its list.
  slots_[offset] = Slot{node, shape, level, false, false, list.begin()};
  return node;
}

// Grows the file size by one page without writing anything: the page exists on disk only after a
// flush. The slot starts dirty and fresh, and its list iterator is not used until writeSlot lists
// the slot.
std::shared_ptr<Node> NodeStore::allocate(int level, const KeyShape& shape, uint32_t& offset) {
  makeRoom(level > 0);
  offset = uint32_t(fileSize_);
  fileSize_ += kPageSize;
  auto node = blankNode();
  node->attributes = level == 0 ? kAttrLeaf : 0;
  slots_[offset] = Slot{node, shape, level, true, true, lru_[0].end()};
  ++dirty_[level > 0];
  return node;
}

// Only a reused node is reset here; a newly made Node keeps its own default values.
std::shared_ptr<Node> NodeStore::blankNode() {
  if (spare_.empty()) return std::make_shared<Node>();
  std::shared_ptr<Node> node = std::move(spare_.back());
  spare_.pop_back();
  node->attributes = kAttrRoot | kAttrLeaf;
  node->left = node->right = kNoNode;
  node->entries.clear();
  node->keyBytes = node->maxRecno = 0;
  node->sized = false;
  return node;
}

// Does nothing for an offset that is not cached or is already dirty, so repeated calls count once.
// Otherwise the node leaves its recency list, which keeps it from eviction, and its kind's dirty
// count rises.
void NodeStore::changed(uint32_t offset) {
  auto found = slots_.find(offset);
  if (found == slots_.end() || found->second.dirty) return;
  found->second.dirty = true;
  lru_[found->second.level > 0].erase(found->second.lru);
  ++dirty_[found->second.level > 0];
}

// Keeps one waiting header per offset, the latest one given. A tree whose root changes twice
// before a flush therefore writes its header once.
void NodeStore::headerChanged(uint32_t offset, const TagHeader& header) {
  for (auto& h : headers_)
    if (h.first == offset) {
      h.second = header;
      return;
    }
  headers_.emplace_back(offset, header);
}

void NodeStore::makeRoom(bool interior) {
  // Only clean nodes are listed for eviction: a changed node may be half way
  // through an operation (a leaf holding one entry too many until it splits).
  auto& list = lru_[interior];
  // The walk starts at the least recent end and drops clean nodes until the list is under its
  // bound. Nodes used elsewhere (use count above one) are skipped; after 64 such, the walk stops
  // and leaves the list over its bound. Up to 16 dropped nodes are kept in spare_.
  const size_t bound = interior ? interiorCapacity_ : leafCapacity_;
  auto it = list.end();
  int held = 0;
  // After an erase, it points just past the removed node, so the next decrement reaches the node
  // before it.
  while (list.size() >= bound && it != list.begin() && held < 64) {
    --it;
    auto found = slots_.find(*it);
    if (found->second.node.use_count() > 1) {
      ++held;  // in use by the operation under way
      continue;
    }
    if (spare_.size() < 16) spare_.push_back(std::move(found->second.node));
    slots_.erase(found);
    it = list.erase(it);
  }
}

int NodeStore::trim() {
  // Nothing is written until the changed leaves reach the leaf bound. With the default of 64, the
  // 64th changed leaf starts a write.
  if (dirty_[0] < leafCapacity_) return 0;
  // Interior nodes change far less often than leaves, and mostly the same
  // few again: they wait for a later write while they stay within half of
  // their bound. A header waits for every node it may point to.
  const bool all = !headers_.empty() || dirty_[1] >= interiorCapacity_ / 2;
  // Leaves may be written alone because they are the lowest level, and nothing on disk can point
  // to a fresh leaf before its parent is written.
  int error = all ? flush() : writeDirty(true);
  assert(error != 0 || dirty_[0] == 0);
  // The nodes just written are clean and listed again, so both lists can now be cut back to their
  // bounds.
  makeRoom(false);
  makeRoom(true);
  return error;
}

// Encodes and writes one page. Only when the write succeeds does the slot become clean and not
// fresh, go to the front of its list and lower the dirty count; a failed write leaves it dirty for
// a later flush.
int NodeStore::writeSlot(uint32_t offset, Slot& slot) {
  unsigned char page[kPageSize];
  if (!encodeNode(*slot.node, slot.shape, page)) {
    lastError_ = "a node does not fit its page";
    return kErrIndex;
  }
  if (!file().writeAt(offset, page, kPageSize)) return kErrWrite;
  slot.dirty = slot.fresh = false;
  auto& list = lru_[slot.level > 0];
  list.push_front(offset);
  slot.lru = list.begin();
  --dirty_[slot.level > 0];
  return 0;
}

int NodeStore::writeDirty(bool leavesOnly) {
  struct Dirty {
    uint32_t offset;
    Slot* slot;
  };
  std::vector<Dirty> order;
  order.reserve(dirty_[0] + (leavesOnly ? 0 : dirty_[1]));
  // The pointers into slots_ stay valid through the loop below, because writeSlot neither adds nor
  // removes slots.
  for (auto& [offset, slot] : slots_)
    if (slot.dirty && (!leavesOnly || slot.level == 0)) order.push_back(Dirty{offset, &slot});
  // New pages are allocated at growing offsets, so a higher offset means a newer page. For
  // example, fresh leaves at 3072 and 3584 and an older leaf at 1024 are written in the order
  // 3584, 3072, 1024.
  std::sort(order.begin(), order.end(), [](const Dirty& a, const Dirty& b) {
    if (a.slot->level != b.slot->level) return a.slot->level < b.slot->level;
    if (a.slot->fresh != b.slot->fresh) return a.slot->fresh;
    return a.offset > b.offset;
  });
  for (const Dirty& d : order)
    if (int error = writeSlot(d.offset, *d.slot)) return error;
  return 0;
}

// Headers are written only after every node is written. When any write fails, the waiting headers
// stay queued.
int NodeStore::flush() {
  if (int error = writeDirty(false)) return error;
  for (auto& [offset, header] : headers_) {
    unsigned char page[kHeaderSize];
    header.serialize(page);
    if (!file().writeAt(offset, page, kHeaderSize)) return kErrWrite;
  }
  headers_.clear();
  return 0;
}

}  // namespace engine
