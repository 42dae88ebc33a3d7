/*
 * Keeps a compound index file in step with a table and walks its tags. Loading reads the directory
 * header at offset 0, lists the tag headers it points to, and opens one tree per tag over a shared
 * page store; creation and full rebuilds write a new file through writeIndexFile and then load it.
 * Record writes reach the trees three ways: appends into per-tag sorters once buildWhenRead has
 * prepared them, appends buffered in each tag's pending_ up to pendingLimit_ bytes, or direct
 * updates for changed records. applyPending drains whichever buffer is active, and each
 * navigation, flush and change calls it first so the trees hold every written key.
 */
#include "tables/engine/cdx_index.h"

#include <algorithm>
#include <cstring>

#include "platform/ascii.h"
#include "platform/file.h"

namespace engine {

// Tags are checked and compiled before anything is written; a failure at any step leaves error set
// and yields nullptr.
std::unique_ptr<Index> Index::create(RecordSource& source, const std::string& hostPath,
                                     const std::vector<TagSpec>& tags, int& error) {
  std::vector<TagDefinition> definitions;
  error = defineTags(tags, source.layout(), definitions);
  if (error) return nullptr;
  if ((error = writeIndexFile(hostPath, definitions, source))) return nullptr;
  auto index = std::make_unique<CdxIndex>(source, hostPath);
  if ((error = index->load())) return nullptr;
  return index;
}

std::unique_ptr<Index> Index::open(RecordSource& source, const std::string& hostPath, int& error,
                                   bool readOnly) {
  auto index = std::make_unique<CdxIndex>(source, hostPath, readOnly);
  if ((error = index->load())) return nullptr;
  return index;
}

namespace {

std::string upperName(const std::string& name) {
  return platform::asciiUpper(name.substr(0, 10));
}

// Strips the blank or 0x00 padding of a directory name.
std::string trimRight(std::string s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.pop_back();
  return s;
}

}  // namespace

int defineTags(const std::vector<TagSpec>& specs, const std::vector<FieldLayout>& layout,
               std::vector<TagDefinition>& out) {
  out.clear();
  for (const auto& entry : specs) {
    TagDefinition def;
    def.name = trimRight(upperName(entry.name));
    if (def.name.empty()) return kErrCreate;
    // Names are compared after cutting to 10 characters, so "customer_id1" and "customer_id2" both
    // become "CUSTOMER_I" and the second is refused.
    for (const auto& other : out)
      if (other.name == def.name) return kErrCreate;
    // The pool holds the key expression, 0x00 and an empty FOR clause.
    if (!entry.filter.empty() || entry.expression.size() + 2 > kPageSize) return kErrExpression;
    if (!def.key.compile(entry.expression, layout)) return kErrExpression;
    // The key length comes from the compiled expression, not from the caller.
    def.header.keyLength = uint16_t(def.key.length());
    def.header.options = kOptCompact | kOptCompound | (entry.unique ? kOptUnique : 0);
    def.header.descending = entry.descending;
    def.header.keyExpression = entry.expression;
    out.push_back(std::move(def));
  }
  return 0;
}

// Waiting keys go into the trees before the cached pages are flushed, so both reach the file.
CdxIndex::~CdxIndex() {
  applyPending();
  store_.flush();
}

// Prepares one sorter per tag, in tag order, only when every tag is maintainable and its tree
// gives no first entry (an error also stops it); otherwise sorted_ is left as it was. While
// sorters exist, appends go into them and applyPending writes a whole new file instead of
// inserting.
void CdxIndex::buildWhenRead() {
  std::vector<std::unique_ptr<Sorter>> sorted;
  for (auto& tag : tags_) {
    // Only over empty trees of keys this engine can make.
    Position first;
    if (!tag->maintainable_ || tag->tree_->first(first) != 0) return;
    auto sorter = std::make_unique<Sorter>();
    if (sorter->init(tag->keyLength(), 0, pendingLimit_) != 0) return;
    sorted.push_back(std::move(sorter));
  }
  sorted_ = std::move(sorted);
}

void CdxIndex::dropPending() {
  for (auto& tag : tags_) tag->pending_.clear();
  pendingBytes_ = 0;
  sorted_.clear();
}

int CdxIndex::applyPending() {
  if (!sorted_.empty()) {
    std::vector<TagDefinition> tags;
    // The sorters are moved out first, so the load below and any later call see sorted mode as
    // over.
    std::vector<std::unique_ptr<Sorter>> sorted = std::move(sorted_);
    sorted_.clear();
    if (int error = definitions(tags)) return error;
    // Written beside the file and renamed over it; the cached pages belong
    // to the file replaced.
    store_.detach();
    int error = writeIndexFile(hostPath_, tags, sorted);
    // Load runs even after a failed write, since the previous file is still in place under
    // hostPath_; the write's error wins over the load's.
    int loaded = load();
    return error != 0 ? error : loaded;
  }
  if (pendingBytes_ == 0) return 0;
  pendingBytes_ = 0;
  int result = 0;
  std::vector<uint32_t> order;
  std::string key;
  for (auto& tag : tags_) {
    // Each pending entry is the key bytes followed by the record number's 4 bytes in host order;
    // with a 6-byte key an entry is 10 bytes, so 30 bytes hold 3 entries.
    std::string pending = std::move(tag->pending_);
    tag->pending_.clear();
    const size_t keyLength = tag->keyLength();
    const size_t entry = keyLength + 4;
    const size_t count = pending.size() / entry;
    order.resize(count);
    for (size_t i = 0; i < count; ++i) order[i] = uint32_t(i);
    const char* base = pending.data();
    // Sorted by key bytes with ties by arrival, so inserts reach the tree in ascending order and
    // equal keys in the order they were appended.
    std::sort(order.begin(), order.end(), [base, keyLength, entry](uint32_t a, uint32_t b) {
      int c = std::memcmp(base + a * entry, base + b * entry, keyLength);
      return c != 0 ? c < 0 : a < b;
    });
    for (uint32_t i : order) {
      // After the first failure the remaining entries are skipped and that error is returned.
      if (result != 0) break;
      const char* at = base + i * entry;
      key.assign(at, keyLength);
      uint32_t recno;
      std::memcpy(&recno, at + keyLength, 4);
      result = update(*tag, recno, nullptr, key);
    }
  }
  return result;
}

int CdxIndex::load(const std::string* path) {
  platform::File file;
  using Mode = platform::File::Mode;
  // path, when given, opens that file instead; hostPath_ is not changed.
  if (!file.open(path ? *path : hostPath_, readOnly_ ? Mode::kReadOnly : Mode::kOpenExisting))
    return kErrOpen;
  if (int error = store_.attach(std::move(file))) return error;
  unsigned char page[kHeaderSize];
  if (!store_.file().readAt(0, page, kHeaderSize)) return kErrRead;
  TagHeader dirHeader;
  std::string why;
  // The directory's keys are 10-character tag names, so any other key length is refused as
  // damaged.
  if (!dirHeader.parse(page, why) || dirHeader.keyLength != 10) return kErrIndex;
  Tree directory(store_, 0, dirHeader, KeyShape{10, ' '});
  if (int error = directory.open()) return error;

  struct Found {
    std::string name;
    uint32_t offset;
  };
  std::vector<Found> found;
  Position pos;
  // Each tag needs a 1024-byte header, so the file size bounds the tag count; a directory naming
  // more is treated as damaged rather than followed without limit.
  const uint64_t most = store_.fileSize() / kHeaderSize;
  for (long r = directory.first(pos); r != 0; r = directory.next(pos)) {
    // The walk returns a negated error, 0 at its end, or a record number, which in the directory
    // is a tag header offset.
    if (r < 0) return int(-r);
    uint32_t offset = uint32_t(r);
    if (offset % kPageSize != 0 || offset < kHeaderSize ||
        offset + uint64_t(kHeaderSize) > store_.fileSize() || found.size() >= most)
      return kErrIndex;
    found.push_back(Found{trimRight(pos.key), offset});
  }
  // Tags are kept in the order of their headers in the file, not of their names.
  std::sort(found.begin(), found.end(),
            [](const Found& a, const Found& b) { return a.offset < b.offset; });

  std::vector<std::unique_ptr<CdxTag>> loaded;
  for (const auto& f : found) {
    if (!store_.file().readAt(f.offset, page, kHeaderSize)) return kErrRead;
    TagHeader header;
    if (!header.parse(page, why)) return kErrIndex;
    std::unique_ptr<CdxTag> tag;
    for (auto& old : tags_)  // a rebuilt file keeps the Tag objects handed out
      if (old && old->name_ == f.name) tag = std::move(old);
    if (!tag) tag = std::make_unique<CdxTag>();
    tag->name_ = f.name;
    KeyShape shape{header.keyLength, KeyExpression::padFor(header.keyExpression, source_.layout())};
    // A tag whose expression does not compile here, or compiles to another length, can be walked
    // but not evaluated; one with a FOR clause is evaluated but not maintained.
    tag->evaluable_ = tag->key_.compile(header.keyExpression, source_.layout()) &&
                      tag->key_.length() == header.keyLength;
    tag->maintainable_ =
        tag->evaluable_ && header.forExpression.empty() && !(header.options & kOptFor);
    tag->tree_ = std::make_unique<Tree>(store_, f.offset, header, shape);
    tag->position_ = Position{};
    if (int error = tag->tree_->open()) return error;
    loaded.push_back(std::move(tag));
  }
  // tags_ is replaced only once every tag's tree has opened.
  tags_ = std::move(loaded);
  return 0;
}

Tag* CdxIndex::tag(int index) {
  return index >= 0 && index < int(tags_.size()) ? tags_[size_t(index)].get() : nullptr;
}

// Maps a caller's Tag back to the owned object; a pointer from elsewhere gives nullptr, which the
// walk methods report as -kErrIndex.
CdxTag* CdxIndex::find(Tag* tag) {
  for (auto& t : tags_)
    if (t.get() == tag) return t.get();
  return nullptr;
}

int CdxIndex::refill(CdxTag& tag, const std::string& key, uint32_t except) {
  // A unique tag lost the record that stood for this key: the first other
  // record with the key takes its place.
  std::string image(source_.recordWidth(), ' ');
  long count = source_.recordCount();
  // Reads every record in order, skipping except, and inserts only the first match; with none, the
  // key leaves the tag.
  for (long r = 1; r <= count; ++r) {
    if (uint32_t(r) == except) continue;
    if (int error = source_.readRecord(r, image.data())) return error;
    if (tag.key_.evaluate(image.data()) == key) return tag.tree_->insert(key, uint32_t(r));
  }
  return 0;
}

int CdxIndex::insertUnique(CdxTag& tag, const std::string& key, uint32_t recno) {
  Position p;
  // lowerBound gives a negated error, 0 when no key is at or above key, or the record number found
  // there.
  long r = tag.tree_->lowerBound([&](const std::string& k, uint32_t) { return k >= key; }, p);
  if (r < 0) return int(-r);
  if (r > 0 && p.key == key) {
    // The lower record number stands for the key: with record 5 in the tree, record 8 is not added
    // while record 3 replaces 5.
    if (p.recno < recno) return 0;
    bool found = false;
    if (int error = tag.tree_->remove(key, p.recno, found)) return error;
  }
  return tag.tree_->insert(key, recno);
}

int CdxIndex::update(CdxTag& tag, uint32_t recno, const std::string* oldKey,
                     const std::string& newKey) {
  const bool unique = tag.unique();
  if (oldKey) {
    if (*oldKey == newKey) return 0;
    bool found = false;
    if (int error = tag.tree_->remove(*oldKey, recno, found)) return error;
    // Only when an entry was really removed can another record need to take its key.
    if (found && unique)
      if (int error = refill(tag, *oldKey, recno)) return error;
  }
  return unique ? insertUnique(tag, newKey, recno) : tag.tree_->insert(newKey, recno);
}

int CdxIndex::recordWritten(long recno, const char* oldImage, const char* newImage) {
  // Tree entries hold 32-bit record numbers, and 0 is not a record.
  if (recno < 1 || recno > long(0xFFFFFFFFu)) return kErrIndex;
  // Any tag this engine cannot maintain refuses the whole write before any tag changes.
  for (auto& tag : tags_)
    if (!tag->maintainable_) return kErrIndexUnsupported;
  if (!oldImage && !sorted_.empty()) {
    for (size_t i = 0; i < tags_.size(); ++i) {
      std::string key = tags_[i]->key_.evaluate(newImage);
      // Keys are cut or padded with the tag's pad byte to the exact key length, since sorters and
      // pending entries are fixed-size.
      key.resize(tags_[i]->keyLength(), tags_[i]->key_.pad());
      if (sorted_[i]->put(recno, key.data(), nullptr) != 0) {
        // On a failed put every sorter is dropped, so later appends go to the pending buffers.
        sorted_.clear();
        return kErrSort;
      }
    }
    return 0;
  }
  if (!oldImage) {
    for (auto& tag : tags_) {
      std::string key = tag->key_.evaluate(newImage);
      key.resize(tag->keyLength(), tag->key_.pad());
      uint32_t number = uint32_t(recno);
      // Reserved whole, so that growing never holds two copies.
      if (tag->pending_.capacity() < pendingLimit_ + key.size() + 4)
        tag->pending_.reserve(pendingLimit_ + key.size() + 4);
      tag->pending_.append(key);
      tag->pending_.append(reinterpret_cast<const char*>(&number), 4);
      pendingBytes_ += key.size() + 4;
    }
    // Once the pending bytes of all tags together reach pendingLimit_, they are inserted.
    return pendingBytes_ >= pendingLimit_ ? applyPending() : 0;
  }
  // A changed record may still be waiting as an append, so waiting keys enter the trees before its
  // old key is removed.
  if (int error = applyPending()) return error;
  for (auto& tag : tags_) {
    std::string newKey = tag->key_.evaluate(newImage);
    std::string oldKey;
    if (oldImage) oldKey = tag->key_.evaluate(oldImage);
    if (int error = update(*tag, uint32_t(recno), oldImage ? &oldKey : nullptr, newKey))
      return error;
  }
  return 0;
}

int CdxIndex::definitions(std::vector<TagDefinition>& out) {
  out.clear();
  for (auto& tag : tags_) {
    // Every tag must be maintainable, since a rebuild recomputes each key from the records.
    if (!tag->maintainable_) return kErrIndexUnsupported;
    TagDefinition def;
    def.name = tag->name_;
    def.header = tag->tree_->header();
    // root is cleared because the writer fills it in for the new file.
    def.header.root = 0;
    def.key = tag->key_;
    out.push_back(std::move(def));
  }
  return 0;
}

int CdxIndex::rebuild() {
  std::vector<TagDefinition> tags;
  if (int error = definitions(tags)) return error;
  // The rebuild reads every record; keys still waiting are dropped, and
  // pages still cached belong to the file about to be replaced.
  dropPending();
  store_.detach();
  if (int error = writeIndexFile(hostPath_, tags, source_)) {
    // On failure the previous file is still in place, so it is loaded again and the write's error
    // returned.
    load();
    return error;
  }
  return load();
}

// Writes a rebuilt index for source at another path, leaving this index's file, cache and waiting
// keys untouched.
int CdxIndex::writeRebuilt(const std::string& hostPath, RecordSource& source) {
  std::vector<TagDefinition> tags;
  if (int error = definitions(tags)) return error;
  return writeIndexFile(hostPath, tags, source);
}

int CdxIndex::reload(const std::string& hostPath) {
  // What waits belongs to the file that was replaced.
  dropPending();
  store_.detach();
  return load(&hostPath);
}

// Waiting keys are dropped and the cache detached without flushing, so nothing more is written.
void CdxIndex::discard() {
  dropPending();
  store_.detach();
}

// Order matters: waiting keys become cached pages, the pages reach the file, then the file is
// synced.
int CdxIndex::flush() {
  if (int error = applyPending()) return error;
  if (int error = store_.flush()) return error;
  return store_.file().sync() ? 0 : kErrWrite;
}

// Returns a record number, 0 when there is none, or a negated error; a descending tag walks the
// stored ascending order from the other end.
long CdxIndex::first(Tag* t) {
  CdxTag* tag = find(t);
  if (!tag) return -kErrIndex;
  if (int error = applyPending()) return -error;
  return tag->descending() ? tag->tree_->last(tag->position_) : tag->tree_->first(tag->position_);
}

long CdxIndex::last(Tag* t) {
  CdxTag* tag = find(t);
  if (!tag) return -kErrIndex;
  if (int error = applyPending()) return -error;
  return tag->descending() ? tag->tree_->first(tag->position_) : tag->tree_->last(tag->position_);
}

long CdxIndex::next(Tag* t) {
  CdxTag* tag = find(t);
  if (!tag) return -kErrIndex;
  if (int error = applyPending()) return -error;
  return tag->descending() ? tag->tree_->prev(tag->position_) : tag->tree_->next(tag->position_);
}

long CdxIndex::prev(Tag* t) {
  CdxTag* tag = find(t);
  if (!tag) return -kErrIndex;
  if (int error = applyPending()) return -error;
  return tag->descending() ? tag->tree_->next(tag->position_) : tag->tree_->prev(tag->position_);
}

long CdxIndex::seek(Tag* t, const std::string& key, bool& exact) {
  exact = false;
  CdxTag* tag = find(t);
  if (!tag) return -kErrIndex;
  if (int error = applyPending()) return -error;
  // Only the first key-length bytes of key count, and comparisons look at that prefix only, so a
  // shorter key matches every key that begins with it.
  const std::string wanted = key.substr(0, tag->keyLength());
  const size_t n = wanted.size();
  Tree& tree = *tag->tree_;
  Position& pos = tag->position_;
  long r;
  if (!tag->descending()) {
    r = tree.lowerBound(
        [&](const std::string& k, uint32_t) { return k.compare(0, n, wanted) >= 0; }, pos);
  } else {
    // Walking backwards: the last key whose beginning is not above the one sought.
    Position after;
    r = tree.lowerBound([&](const std::string& k, uint32_t) { return k.compare(0, n, wanted) > 0; },
                        after);
    if (r < 0) return r;
    // Example with stored AA, AB, AC: seeking "AB" finds AC above and steps back to AB; seeking
    // "A" finds nothing above and lands on AC, the first match in descending order.
    r = r > 0 ? (pos = after, tree.prev(pos)) : tree.last(pos);
  }
  if (r > 0) exact = pos.key.compare(0, n, wanted) == 0;
  return r;
}

long CdxIndex::position(Tag* t, long recno, const char* image) {
  CdxTag* tag = find(t);
  if (!tag) return -kErrIndex;
  if (int error = applyPending()) return -error;
  // On the entry the walk last returned for this record, the walk stays
  // there: finding it again from the record's key would lose it when the key
  // no longer matches the entry (a damaged file), and step back onto it forever.
  if (tag->tree_->standsOn(tag->position_, uint32_t(recno))) return recno;
  // A tag with a FOR clause is found by its key all the same; a record it
  // leaves out is placed where its key would stand.
  if (!tag->evaluable_) return -kErrIndexUnsupported;
  std::string key = tag->key_.evaluate(image);
  Position p;
  // Finds the first entry at or after this record's key and number under compareEntry.
  long r = tag->tree_->lowerBound(
      [&](const std::string& k, uint32_t rn) {
        return compareEntry(k, rn, key, uint32_t(recno)) >= 0;
      },
      p);
  if (r < 0) return r;
  // Found this very record under its key: the walk stands there and its number is returned.
  if (r == recno && p.key == key) {
    tag->position_ = p;
    return r;
  }
  // Otherwise the position is set where the entry would stand and 0 is returned.
  tag->tree_->place(key, uint32_t(recno), tag->position_);
  return 0;
}

}  // namespace engine
