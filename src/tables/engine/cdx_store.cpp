#include "tables/engine/cdx_store.h"

#include <algorithm>

#include "tables/engine/engine.h"

namespace engine::cdx {

int NodeStore::attach(platform::File file) {
  clear();
  file_ = std::move(file);
  int64_t size = file_.size();
  if (size < 0) return kErrRead;
  fileSize_ = uint64_t(size);
  if (fileSize_ % kPageSize != 0 || fileSize_ < 2 * kHeaderSize || fileSize_ > 0xFFFFFE00u) {
    lastError_ = "file length is not a whole number of pages";
    return kErrIndex;
  }
  return 0;
}

void NodeStore::detach() {
  clear();
  file_.close();
  fileSize_ = 0;
}

void NodeStore::clear() {
  slots_.clear();
  lru_[0].clear();
  lru_[1].clear();
  dirtyCount_ = 0;
  headers_.clear();
}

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
  makeRoom(level > 0);
  unsigned char page[kPageSize];
  if (!file_.readAt(offset, page, kPageSize)) {
    error = kErrRead;
    return nullptr;
  }
  auto node = std::make_shared<Node>();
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
  slots_[offset] = Slot{node, shape, level, false, false, list.begin()};
  return node;
}

std::shared_ptr<Node> NodeStore::allocate(int level, const KeyShape& shape, uint32_t& offset) {
  makeRoom(level > 0);
  offset = uint32_t(fileSize_);
  fileSize_ += kPageSize;
  auto node = std::make_shared<Node>();
  node->attributes = level == 0 ? kAttrLeaf : 0;
  slots_[offset] = Slot{node, shape, level, true, true, lru_[0].end()};
  ++dirtyCount_;
  return node;
}

void NodeStore::changed(uint32_t offset) {
  auto found = slots_.find(offset);
  if (found == slots_.end() || found->second.dirty) return;
  found->second.dirty = true;
  lru_[found->second.level > 0].erase(found->second.lru);
  ++dirtyCount_;
}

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
  const size_t bound = interior ? interiorCapacity_ : leafCapacity_;
  auto it = list.end();
  int held = 0;
  while (list.size() >= bound && it != list.begin() && held < 64) {
    --it;
    Slot& slot = slots_[*it];
    if (slot.node.use_count() > 1) {
      ++held;  // in use by the operation under way
      continue;
    }
    slots_.erase(*it);
    it = list.erase(it);
  }
}

int NodeStore::trim() {
  if (dirtyCount_ < leafCapacity_) return 0;
  int error = flush();
  makeRoom(false);
  makeRoom(true);
  return error;
}

int NodeStore::writeSlot(uint32_t offset, Slot& slot) {
  unsigned char page[kPageSize];
  if (!encodeNode(*slot.node, slot.shape, page)) {
    lastError_ = "a node does not fit its page";
    return kErrIndex;
  }
  if (!file_.writeAt(offset, page, kPageSize)) return kErrWrite;
  slot.dirty = slot.fresh = false;
  auto& list = lru_[slot.level > 0];
  list.push_front(offset);
  slot.lru = list.begin();
  --dirtyCount_;
  return 0;
}

int NodeStore::flush() {
  std::vector<uint32_t> order;
  for (auto& [offset, slot] : slots_)
    if (slot.dirty) order.push_back(offset);
  std::sort(order.begin(), order.end(), [this](uint32_t a, uint32_t b) {
    const Slot& x = slots_[a];
    const Slot& y = slots_[b];
    if (x.level != y.level) return x.level < y.level;
    if (x.fresh != y.fresh) return x.fresh;
    return a > b;
  });
  for (uint32_t offset : order)
    if (int error = writeSlot(offset, slots_[offset])) return error;
  for (auto& [offset, header] : headers_) {
    unsigned char page[kHeaderSize];
    header.serialize(page);
    if (!file_.writeAt(offset, page, kHeaderSize)) return kErrWrite;
  }
  headers_.clear();
  return 0;
}

}  // namespace engine::cdx
