/*
 * Keeps one tag's B+ tree of (key, record number) entries. Leaves hold the entries in order and
 * are linked to their neighbours both ways, and each interior entry holds the last key and record
 * number of its child, so a descent takes the first child whose entry is at or after the target.
 * Every node is reached through the shared NodeStore: a change marks its node with changed, a new
 * root goes to headerChanged, and insert and remove call trim once the tree is whole again. A
 * change walks a path of steps from root to leaf, then repairs the entries above it, splitting
 * nodes that overflow and removing nodes that empty. Walks keep a Position by key, record number
 * and version, so they can find their place again after the tree changes.
 */
#include "tables/engine/cdx_tree.h"

#include <algorithm>
#include <cstring>

#include "tables/engine/vocabulary.h"

namespace engine {

namespace {

// Limits the depth open will follow: a first-child chain longer than this is taken to loop.
constexpr int kMaxHeight = 32;

bool sameEntry(const Entry& e, const std::string& key, uint32_t recno) {
  return e.recno == recno && e.key == key;
}

}  // namespace

// Orders entries by key bytes, compared as unsigned values as the keys from numberKey need, then
// by record number, so equal keys stay in record order. Example: ("AB",7) < ("AB",9) < ("AC",1).
int compareEntry(const std::string& aKey, uint32_t aRecno, const std::string& bKey,
                 uint32_t bRecno) {
  int c = aKey.compare(bKey);
  if (c != 0) return c < 0 ? -1 : 1;
  return aRecno < bRecno ? -1 : (aRecno > bRecno ? 1 : 0);
}

// Follows first children from the root until it reaches a leaf. The height is the number of nodes
// on that path, so a root that is itself a leaf gives 1.
int Tree::open() {
  // The depth is found on the raw pages: the cache needs each node's level.
  uint32_t offset = header_.root;
  for (int depth = 1; depth <= kMaxHeight; ++depth) {
    if (offset % kPageSize != 0 || offset < kHeaderSize ||
        offset + uint64_t(kPageSize) > store_.fileSize())
      return kErrIndex;
    unsigned char page[kPageSize];
    if (!store_.file().readAt(offset, page, kPageSize)) return kErrRead;
    Node node;
    std::string why;
    if (!decodeNode(page, shape_, offset, store_.fileSize(), node, why)) return kErrIndex;
    if (node.isLeaf()) {
      height_ = depth;
      return 0;
    }
    offset = node.entries.front().child;
  }
  return kErrIndex;  // deeper than any real tree: a child chain that loops
}

// Caches the leaf's key bytes separately from the per-entry cost, which depends on the largest
// record number. The size is entries times that cost plus keyBytes: for example, 10 entries at 6
// bytes plus 120 key bytes is 180. insertEntry updates the cache by hand; other changes clear
// sized so the leaf is counted again.
unsigned Tree::leafSize(Node& leaf) const {
  if (!leaf.sized) {
    leaf.maxRecno = 0;
    for (const auto& e : leaf.entries) leaf.maxRecno = std::max(leaf.maxRecno, e.recno);
    leaf.keyBytes = leafBytes(leaf.entries, 0, leaf.entries.size(), shape_) -
                    unsigned(leaf.entries.size()) * entryBytes(shape_, leaf.maxRecno);
    leaf.sized = true;
  }
  return unsigned(leaf.entries.size()) * entryBytes(shape_, leaf.maxRecno) + leaf.keyBytes;
}

// A leaf is bounded by its encoded bytes, an interior node by its entry count.
bool Tree::fits(Node& node) const {
  if (node.isLeaf()) return leafSize(node) <= kLeafSpace;
  return node.entries.size() <= interiorCapacity(shape_);
}

// Gives the interior entry for a node: its last key and record number with the node's offset. The
// node must not be empty.
Entry Tree::summary(const Node& node, uint32_t offset) const {
  const Entry& last = node.entries.back();
  return Entry{last.key, last.recno, offset};
}

namespace {

// Whether a node's keys never fall from one entry to the next.
bool keysAscending(const Node& node) {
  for (size_t i = 1; i < node.entries.size(); ++i)
    if (node.entries[i - 1].key > node.entries[i].key) return false;
  return true;
}

}  // namespace

// An index past the end of the parent means the path and the nodes disagree, which is treated as
// out of order.
bool Tree::inOrder(const std::vector<Step>& path, const Node& node) const {
  if (header_.descending) return true;  // kept in the other order
  if (!keysAscending(node)) return false;
  if (path.empty() || node.entries.empty()) return true;
  // Within its parent's bounds: its last key at most the parent's entry for
  // it, its first at least the entry before that.
  const Step& parent = path.back();
  const auto& above = parent.node->entries;
  if (parent.index >= above.size()) return false;
  if (node.entries.back().key > above[parent.index].key) return false;
  return parent.index == 0 || node.entries.front().key >= above[parent.index - 1].key;
}

// atOrAfter must be false and then true across a node's entries, and partition_point finds the
// first entry where it becomes true. rightmost skips the search and takes the last entry at every
// level. checked adds the order check on every node visited.
template <class AtOrAfter>
int Tree::descend(const AtOrAfter& atOrAfter, bool rightmost, std::vector<Step>& path,
                  bool checked) {
  path.clear();
  uint32_t offset = header_.root;
  for (int level = height_ - 1; level >= 0; --level) {
    int error = 0;
    auto node = store_.load(offset, level, shape_, error);
    if (!node) return error;
    // A read relies on the order of what it visits: keys ascending in each
    // node, each child within its parent's bounds. A file out of order
    // (damaged, or written wrong) is an error, never a wrong answer.
    if (checked && !inOrder(path, *node)) return kErrIndex;
    const auto& entries = node->entries;
    size_t index = entries.size();
    if (!rightmost) {
      // On a damaged node out of order this still ends, somewhere; the walks
      // check the order they meet.
      auto it = std::partition_point(entries.begin(), entries.end(),
                                     [&](const Entry& e) { return !atOrAfter(e.key, e.recno); });
      index = size_t(it - entries.begin());
    }
    if (level > 0 && entries.empty()) return kErrIndex;  // an interior node with no child
    // A target above every key in an interior node is pulled back to the last child; with three
    // entries, index 3 becomes 2. A search can therefore reach the last leaf, where the index then
    // equals the entry count.
    if (level > 0 && index == entries.size()) index = entries.size() - 1;
    path.push_back(Step{node, offset, index});
    if (level > 0) offset = entries[index].child;
  }
  return 0;
}

// Each step ends at the first entry not below (key, recno): in the leaf, that is the matching
// entry when it exists, otherwise the place to insert it.
int Tree::descendTo(const std::string& key, uint32_t recno, std::vector<Step>& path) {
  return descend(
      [&](const std::string& k, uint32_t r) { return compareEntry(k, r, key, recno) >= 0; }, false,
      path);
}

// Copies a node's last entry into its parent's entry, and goes higher only while that entry is its
// parent's last, because only a last entry is what the grandparent holds. Stops as soon as an
// entry already matches.
int Tree::refreshUp(std::vector<Step>& path, size_t depth) {
  while (depth > 0) {
    Step& parent = path[depth - 1];
    Entry s = summary(*path[depth].node, path[depth].offset);
    Entry& e = parent.node->entries[parent.index];
    if (e.key == s.key && e.recno == s.recno) return 0;
    e.key = s.key;
    e.recno = s.recno;
    store_.changed(parent.offset);
    if (parent.index + 1 != parent.node->entries.size()) return 0;
    --depth;
  }
  return 0;
}

// trim runs only after the change is complete, when no node still holds more entries than fit.
int Tree::insert(const std::string& key, uint32_t recno) {
  int error = insertEntry(key, recno);
  return error ? error : store_.trim();
}

int Tree::remove(const std::string& key, uint32_t recno, bool& found) {
  int error = removeEntry(key, recno, found);
  return error ? error : store_.trim();
}

int Tree::insertEntry(const std::string& key, uint32_t recno) {
  // path_ is a member kept between inserts, so its storage is reused.
  std::vector<Step>& path = path_;
  int error = descendTo(key, recno, path);
  if (!error) {
    changed();
    Step& leaf = path.back();
    Node& node = *leaf.node;
    // The new entry's bytes, and what it changes for the entry after it.
    leafSize(node);
    const std::string* before = leaf.index > 0 ? &node.entries[leaf.index - 1].key : nullptr;
    unsigned added = storedBytes(before, key, shape_);
    if (leaf.index < node.entries.size()) {
      const std::string& after = node.entries[leaf.index].key;
      added += storedBytes(&key, after, shape_);
      added -= storedBytes(before, after, shape_);
    }
    node.keyBytes += added;
    node.maxRecno = std::max(node.maxRecno, recno);
    node.entries.insert(node.entries.begin() + long(leaf.index), Entry{key, recno, 0});
    store_.changed(leaf.offset);
    // A leaf that no longer fits is split. A leaf that still fits but has a new last entry updates
    // the entries above it.
    if (!fits(node))
      error = splitLeaf(path);
    else if (leaf.index + 1 == node.entries.size())
      error = refreshUp(path, path.size() - 1);
  }
  path.clear();  // the path holds its nodes: let the cache drop them
  return error;
}

namespace {

// Approximate sizes of runs of entries as separate leaves, from prefix sums
// of each entry's cost after its predecessor (checked exactly afterwards).
struct RunSizes {
  std::vector<unsigned> cost;   // bytes after the previous entry
  std::vector<unsigned> alone;  // bytes as a leaf's first entry
  std::vector<unsigned> sum;    // prefix sums of cost
  unsigned perEntry = 0;

  RunSizes(const std::vector<Entry>& entries, const KeyShape& shape) {
    uint32_t maxRecno = 0;
    for (const auto& e : entries) maxRecno = std::max(maxRecno, e.recno);
    perEntry = entryBytes(shape, maxRecno);
    sum.push_back(0);
    for (size_t i = 0; i < entries.size(); ++i) {
      cost.push_back(storedBytes(i ? &entries[i - 1].key : nullptr, entries[i].key, shape));
      alone.push_back(storedBytes(nullptr, entries[i].key, shape));
      sum.push_back(sum.back() + cost.back());
    }
  }
  // A run's first entry is charged its cost alone, and each later entry its cost after the one
  // before. For example, the run [2,5) is 3 per-entry costs plus alone[2] plus cost[3] plus
  // cost[4]. perEntry uses the largest record number of all the entries.
  unsigned bytes(size_t begin, size_t end) const {
    if (begin >= end) return 0;
    return unsigned(end - begin) * perEntry + alone[begin] + sum[end] - sum[begin + 1];
  }
};

// An exact check through leafBytes; an empty run never fits.
bool runFits(const std::vector<Entry>& entries, size_t begin, size_t end, const KeyShape& shape) {
  return begin < end && leafBytes(entries, begin, end, shape) <= kLeafSpace;
}

// The cut into [0, c) and [c, n) with both parts fitting and the larger part
// smallest; 0 when there is none.
size_t halfCut(const std::vector<Entry>& entries, const KeyShape& shape) {
  // Cuts are ranked by the estimate, and only a cut that would beat the best so far is checked
  // exactly.
  RunSizes sizes(entries, shape);
  size_t n = entries.size(), best = 0;
  unsigned bestLarger = ~0u;
  for (size_t c = 1; c < n; ++c) {
    unsigned larger = std::max(sizes.bytes(0, c), sizes.bytes(c, n));
    if (larger < bestLarger && runFits(entries, 0, c, shape) && runFits(entries, c, n, shape)) {
      best = c;
      bestLarger = larger;
    }
  }
  return best;
}

}  // namespace

// Puts fresh after left in the sibling list of that level: fresh takes left's old right neighbour,
// and that neighbour, when there is one, points back to fresh. fresh is not marked here because
// allocate already left it dirty.
int Tree::linkAfter(uint32_t leftOffset, Node& left, uint32_t newOffset, Node& fresh, int level) {
  fresh.left = leftOffset;
  fresh.right = left.right;
  if (left.right != kNoNode) {
    int error = 0;
    auto right = store_.load(left.right, level, shape_, error);
    if (!right) return error;
    right->left = newOffset;
    store_.changed(left.right);
  }
  left.right = newOffset;
  store_.changed(leftOffset);
  return 0;
}

// The tree grows by one level. The old root loses its root bit, the new root is allocated at the
// old height and holds entries for the old root and its new right sibling, and the header is
// queued with the new root's offset.
int Tree::newRoot(std::vector<Step>& path, uint32_t rightOffset, const Entry& rightLast) {
  Step& old = path.front();
  old.node->attributes &= uint16_t(~kAttrRoot);
  store_.changed(old.offset);
  uint32_t offset = 0;
  auto root = store_.allocate(height_, shape_, offset);
  root->attributes = kAttrRoot;
  root->entries.push_back(summary(*old.node, old.offset));
  root->entries.push_back(Entry{rightLast.key, rightLast.recno, rightOffset});
  ++height_;
  header_.root = offset;
  store_.headerChanged(headerOffset_, header_);
  return 0;
}

// Tries three ways in turn: pass trailing entries to the right neighbour, cut this leaf and its
// neighbour into three leaves, or cut this leaf in two.
int Tree::splitLeaf(std::vector<Step>& path) {
  const size_t depth = path.size() - 1;
  Step& step = path.back();
  Node& left = *step.node;
  std::vector<Entry>& entries = left.entries;
  const size_t n = entries.size();
  int error = 0;

  if (left.right != kNoNode) {
    const uint32_t rightOffset = left.right;
    auto right = store_.load(rightOffset, 0, shape_, error);
    if (!right) return error;
    // Pass the last entries on to the right neighbour when it has room.
    std::vector<Entry> moved;
    // k is the fewest trailing entries whose removal lets the leaf fit. If the neighbour cannot
    // take those, moving more can only be worse, so the loop stops.
    for (size_t k = 1; k < n; ++k) {
      moved.assign(entries.end() - long(k), entries.end());
      size_t keep = n - k;
      if (leafBytes(entries, 0, keep, shape_) > kLeafSpace) continue;
      moved.insert(moved.end(), right->entries.begin(), right->entries.end());
      if (leafBytes(moved, 0, moved.size(), shape_) > kLeafSpace) break;
      right->entries = std::move(moved);
      right->sized = false;
      entries.resize(keep);
      left.sized = false;
      store_.changed(rightOffset);
      store_.changed(step.offset);
      return refreshUp(path, depth);
    }
    // Cut the two into three; the right one keeps its last entry, so its
    // parent entry stays as it is.
    std::vector<Entry> all = entries;
    all.insert(all.end(), right->entries.begin(), right->entries.end());
    RunSizes sizes(all, shape_);
    const size_t total = all.size();
    const unsigned whole = sizes.bytes(0, total);
    size_t c1 = 1, c2 = 2;
    while (c1 + 2 < total && sizes.bytes(0, c1 + 1) <= whole / 3) ++c1;
    c2 = c1 + 1;
    while (c2 + 1 < total && sizes.bytes(c1, c2 + 1) <= whole / 3) ++c2;
    // If any part does not fit or no third part is left, the two-way cut below is used on the
    // overfull leaf alone.
    if (c2 < total && runFits(all, 0, c1, shape_) && runFits(all, c1, c2, shape_) &&
        runFits(all, c2, total, shape_)) {
      uint32_t midOffset = 0;
      auto mid = store_.allocate(0, shape_, midOffset);
      entries.assign(all.begin(), all.begin() + long(c1));
      mid->entries.assign(all.begin() + long(c1), all.begin() + long(c2));
      right->entries.assign(all.begin() + long(c2), all.end());
      left.sized = right->sized = false;
      store_.changed(rightOffset);
      if ((error = linkAfter(step.offset, left, midOffset, *mid, 0))) return error;
      Step& parent = path[depth - 1];  // a leaf with a neighbour is not the root
      // left gave entries to mid, so its entry in the parent changes. right keeps its last entry,
      // so only mid needs a new entry in the parent.
      parent.node->entries[parent.index] = summary(left, step.offset);
      store_.changed(parent.offset);
      return insertInParent(path, depth - 1, summary(*mid, midOffset));
    }
  }

  // In two: after an append at the far right all but the new entry stay.
  size_t cut = (left.right == kNoNode && step.index + 1 == n && runFits(entries, 0, n - 1, shape_))
                   ? n - 1
                   : halfCut(entries, shape_);
  // When no cut lets both halves fit, the insert ends with kErrIndex.
  if (cut == 0) return kErrIndex;
  uint32_t newOffset = 0;
  auto fresh = store_.allocate(0, shape_, newOffset);
  fresh->entries.assign(entries.begin() + long(cut), entries.end());
  entries.resize(cut);
  left.sized = fresh->sized = false;
  if ((error = linkAfter(step.offset, left, newOffset, *fresh, 0))) return error;
  // Splitting a root leaf puts a new root above the two leaves.
  if (depth == 0) return newRoot(path, newOffset, summary(*fresh, newOffset));
  Step& parent = path[depth - 1];
  parent.node->entries[parent.index] = summary(left, step.offset);
  store_.changed(parent.offset);
  return insertInParent(path, depth - 1, summary(*fresh, newOffset));
}

// Inserts the entry right after the child that was just split and moves the step's index onto it,
// so that a split of this node, or refreshUp, follows the new child. Only a new last entry can
// change the entry above.
int Tree::insertInParent(std::vector<Step>& path, size_t depth, Entry entry) {
  Step& step = path[depth];
  auto& entries = step.node->entries;
  size_t at = step.index + 1;
  entries.insert(entries.begin() + long(at), std::move(entry));
  store_.changed(step.offset);
  step.index = at;
  if (entries.size() <= interiorCapacity(shape_))
    return at + 1 == entries.size() ? refreshUp(path, depth) : 0;
  return splitInterior(path, depth);
}

int Tree::splitInterior(std::vector<Step>& path, size_t depth) {
  Step& step = path[depth];
  Node& node = *step.node;
  const size_t n = node.entries.size();
  const int level = height_ - 1 - int(depth);
  // At the far right after an append, the node keeps all but its new last entry. Otherwise it is
  // halved by count: 9 entries give 4 and 5.
  size_t cut = (node.right == kNoNode && step.index + 1 == n) ? n - 1 : n / 2;
  uint32_t newOffset = 0;
  auto fresh = store_.allocate(level, shape_, newOffset);
  fresh->entries.assign(node.entries.begin() + long(cut), node.entries.end());
  node.entries.resize(cut);
  if (int error = linkAfter(step.offset, node, newOffset, *fresh, level)) return error;
  if (depth == 0) return newRoot(path, newOffset, summary(*fresh, newOffset));
  Step& parent = path[depth - 1];
  parent.node->entries[parent.index] = summary(node, step.offset);
  store_.changed(parent.offset);
  return insertInParent(path, depth - 1, summary(*fresh, newOffset));
}

// An absent entry returns 0 with found left false. The root leaf may be left empty; any other
// emptied leaf is unlinked and its entry is removed from the parent.
int Tree::removeEntry(const std::string& key, uint32_t recno, bool& found) {
  found = false;
  std::vector<Step> path;
  int error = descendTo(key, recno, path);
  if (error) return error;
  Step& leaf = path.back();
  auto& entries = leaf.node->entries;
  if (leaf.index >= entries.size() || !sameEntry(entries[leaf.index], key, recno)) return 0;
  found = true;
  changed();
  entries.erase(entries.begin() + long(leaf.index));
  leaf.node->sized = false;
  store_.changed(leaf.offset);
  const size_t depth = path.size() - 1;
  if (entries.empty() && depth > 0) {
    if ((error = unlink(*leaf.node, 0))) return error;
    return removeFromParent(path, depth - 1);
  }
  // Removing a leaf's last entry makes its next-to-last entry the leaf's entry in the levels
  // above.
  if (!entries.empty() && leaf.index == entries.size()) return refreshUp(path, depth);
  return 0;
}

// Joins the node's neighbours on the same level to each other; the node's own links are left
// unchanged.
int Tree::unlink(Node& node, int level) {
  int error = 0;
  if (node.left != kNoNode) {
    auto left = store_.load(node.left, level, shape_, error);
    if (!left) return error;
    left->right = node.right;
    store_.changed(node.left);
  }
  if (node.right != kNoNode) {
    auto right = store_.load(node.right, level, shape_, error);
    if (!right) return error;
    right->left = node.left;
    store_.changed(node.right);
  }
  return 0;
}

// When a node empties, it is unlinked and removed from its own parent in turn. When the root
// empties, the tree starts again as one new, empty root leaf of height 1, with its offset recorded
// in the header.
int Tree::removeFromParent(std::vector<Step>& path, size_t depth) {
  Step& step = path[depth];
  auto& entries = step.node->entries;
  entries.erase(entries.begin() + long(step.index));
  store_.changed(step.offset);
  if (entries.empty()) {
    if (depth == 0) {
      uint32_t offset = 0;
      auto root = store_.allocate(0, shape_, offset);
      root->attributes = kAttrRoot | kAttrLeaf;
      height_ = 1;
      header_.root = offset;
      store_.headerChanged(headerOffset_, header_);
      return 0;
    }
    if (int error = unlink(*step.node, height_ - 1 - int(depth))) return error;
    return removeFromParent(path, depth - 1);
  }
  if (step.index == entries.size()) return refreshUp(path, depth);
  return 0;
}

// ---- walking ----

long Tree::settle(Position& pos, uint32_t leafOffset, const Node& leaf, size_t index) {
  // Keeps the leaf, the index and the current version along with the entry, so that relocate can
  // reuse them while nothing has changed. Returns the entry's record number.
  const Entry& e = leaf.entries[index];
  pos.valid = true;
  pos.key = e.key;
  pos.recno = e.recno;
  pos.leaf = leafOffset;
  pos.index = index;
  pos.version = version_;
  return long(e.recno);
}

// Returns 1 after a move, 0 at the end of the chain, or a negated error. steps counts moves in one
// direction and restarts when the direction changes; more moves than the file has pages means the
// chain loops. A 40-page file allows 40 moves.
long Tree::moveRight(Position& pos, uint32_t& leafOffset, std::shared_ptr<Node>& leaf) {
  if (leaf->right == kNoNode) return 0;
  if (pos.direction != 1) {
    pos.direction = 1;
    pos.steps = 0;
  }
  if (++pos.steps > store_.fileSize() / kPageSize) return -kErrIndex;
  int error = 0;
  uint32_t offset = leaf->right;
  auto node = store_.load(offset, 0, shape_, error);
  if (!node) return -error;
  // A leaf a walk reaches is read in its order too.
  if (!header_.descending && !keysAscending(*node)) return -kErrIndex;
  leafOffset = offset;
  leaf = node;
  return 1;
}

long Tree::moveLeft(Position& pos, uint32_t& leafOffset, std::shared_ptr<Node>& leaf) {
  if (leaf->left == kNoNode) return 0;
  if (pos.direction != -1) {
    pos.direction = -1;
    pos.steps = 0;
  }
  if (++pos.steps > store_.fileSize() / kPageSize) return -kErrIndex;
  int error = 0;
  uint32_t offset = leaf->left;
  auto node = store_.load(offset, 0, shape_, error);
  if (!node) return -error;
  if (!header_.descending && !keysAscending(*node)) return -kErrIndex;
  leafOffset = offset;
  leaf = node;
  return 1;
}

// Starts at the leftmost leaf and skips empty leaves to the right. Returns 0 when no entry is
// found, as with an empty root leaf.
long Tree::first(Position& pos) {
  std::vector<Step> path;
  if (int error = descend([](const std::string&, uint32_t) { return true; }, false, path, true))
    return -error;
  uint32_t leafOffset = path.back().offset;
  auto leaf = path.back().node;
  pos.steps = 0;
  while (leaf->entries.empty())
    if (long r = moveRight(pos, leafOffset, leaf); r <= 0) return r;
  return settle(pos, leafOffset, *leaf, 0);
}

// Mirrors first: starts at the rightmost leaf and skips empty leaves to the left.
long Tree::last(Position& pos) {
  std::vector<Step> path;
  if (int error = descend([](const std::string&, uint32_t) { return true; }, true, path, true))
    return -error;
  uint32_t leafOffset = path.back().offset;
  auto leaf = path.back().node;
  pos.steps = 0;
  while (leaf->entries.empty())
    if (long r = moveLeft(pos, leafOffset, leaf); r <= 0) return r;
  return settle(pos, leafOffset, *leaf, leaf->entries.size() - 1);
}

// Takes the first entry at or after the target. When the target lies past a leaf's last entry, the
// walk moves on to the next leaf's first entry.
long Tree::lowerBound(const Pred& atOrAfter, Position& pos) {
  std::vector<Step> path;
  if (int error = descend(atOrAfter, false, path, true)) return -error;
  uint32_t leafOffset = path.back().offset;
  auto leaf = path.back().node;
  size_t index = path.back().index;
  pos.steps = 0;
  while (index >= leaf->entries.size()) {
    if (long r = moveRight(pos, leafOffset, leaf); r <= 0) return r;
    index = 0;
  }
  return settle(pos, leafOffset, *leaf, index);
}

// The position need not name an existing entry; next and prev then go to the entries after or
// before it.
void Tree::place(const std::string& key, uint32_t recno, Position& pos) {
  pos.valid = true;
  pos.key = key;
  pos.recno = recno;
  pos.version = 0;
  pos.steps = 0;
}

// The fast path needs an unchanged version and the same entry still at the stored index. Otherwise
// a descent finds (key, recno), and onEntry says whether that entry still exists. If it is gone,
// index already points at the entry that followed it.
int Tree::relocate(Position& pos, uint32_t& leafOffset, std::shared_ptr<Node>& leaf, size_t& index,
                   bool& onEntry) {
  int error = 0;
  if (pos.version == version_) {
    leaf = store_.load(pos.leaf, 0, shape_, error);
    if (!leaf) return error;
    if (pos.index < leaf->entries.size() &&
        sameEntry(leaf->entries[pos.index], pos.key, pos.recno)) {
      leafOffset = pos.leaf;
      index = pos.index;
      onEntry = true;
      return 0;
    }
  }
  std::vector<Step> path;
  const std::string& key = pos.key;
  const uint32_t recno = pos.recno;
  error = descendTo(key, recno, path);
  if (error) return error;
  leafOffset = path.back().offset;
  leaf = path.back().node;
  index = path.back().index;
  onEntry = index < leaf->entries.size() && sameEntry(leaf->entries[index], key, recno);
  return 0;
}

long Tree::next(Position& pos) {
  if (!pos.valid) return first(pos);
  uint32_t leafOffset = 0;
  std::shared_ptr<Node> leaf;
  size_t index = 0;
  bool onEntry = false;
  if (int error = relocate(pos, leafOffset, leaf, index, onEntry)) return -error;
  // Only a position that is still on its entry steps past it. Otherwise index already holds the
  // entry that followed the removed one.
  if (onEntry) ++index;
  bool moved = false;
  while (index >= leaf->entries.size()) {
    if (long r = moveRight(pos, leafOffset, leaf); r <= 0) return r;
    index = 0;
    moved = true;
  }
  const Entry& e = leaf->entries[index];
  // Across nodes the order must go on rising, or the sibling chain loops.
  if (moved && !header_.descending && compareEntry(e.key, e.recno, pos.key, pos.recno) <= 0)
    return -kErrIndex;
  return settle(pos, leafOffset, *leaf, index);
}

long Tree::prev(Position& pos) {
  if (!pos.valid) return last(pos);
  uint32_t leafOffset = 0;
  std::shared_ptr<Node> leaf;
  size_t index = 0;
  bool onEntry = false;
  if (int error = relocate(pos, leafOffset, leaf, index, onEntry)) return -error;
  // No adjustment is needed here: the entry before index is the previous one whether or not the
  // position's entry still exists.
  bool moved = false;
  while (index == 0) {
    if (long r = moveLeft(pos, leafOffset, leaf); r <= 0) return r;
    index = leaf->entries.size();
    moved = true;
  }
  --index;
  const Entry& e = leaf->entries[index];
  // The same loop check to the left: the entry reached in a new leaf must be strictly below the
  // last position.
  if (moved && !header_.descending && compareEntry(e.key, e.recno, pos.key, pos.recno) >= 0)
    return -kErrIndex;
  return settle(pos, leafOffset, *leaf, index);
}

}  // namespace engine
