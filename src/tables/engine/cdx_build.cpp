#include "tables/engine/cdx_build.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <utility>

#include "platform/file.h"
#include "platform/host_files.h"
#include "tables/engine/sorter.h"

namespace engine {

namespace {

// Fills the nodes of one tree level by level as sorted entries arrive. Each
// level holds one open node; a full node is written and summed up in the
// level above, so memory stays at one node per level.
class TreeWriter {
 public:
  TreeWriter(platform::File& file, uint64_t& nextOffset, const KeyShape& shape)
      : file_(file), next_(nextOffset), shape_(shape) {}

  int add(const std::string& key, uint32_t recno) { return addAt(0, Entry{key, recno, 0}); }

  // Writes the open nodes; root receives the top node's offset.
  int finish(uint32_t& root) {
    if (levels_.empty()) open(0, kNoNode);
    for (size_t level = 0; level < levels_.size(); ++level) {
      Level& l = levels_[level];
      if (level + 1 == levels_.size()) {
        l.node.attributes |= kAttrRoot;
        root = l.offset;
        return write(l);
      }
      if (int error = write(l)) return error;
      if (int error = addAt(level + 1, summary(l))) return error;
    }
    return 0;
  }

 private:
  struct Level {
    Node node;
    uint32_t offset = 0;
    unsigned stored = 0;  // key bytes of a leaf
    uint32_t maxRecno = 0;
  };

  uint32_t allocate() {
    uint32_t offset = uint32_t(next_);
    next_ += kPageSize;
    return offset;
  }
  void open(size_t level, uint32_t left) {
    if (levels_.size() <= level) levels_.resize(level + 1);
    Level& l = levels_[level];
    l = Level{};
    l.node.attributes = level == 0 ? kAttrLeaf : 0;
    l.node.left = left;
    l.offset = allocate();
  }
  Entry summary(const Level& l) const {
    return Entry{l.node.entries.back().key, l.node.entries.back().recno, l.offset};
  }
  int write(const Level& l) {
    unsigned char page[kPageSize];
    if (!encodeNode(l.node, shape_, page)) return kErrCreate;
    return file_.writeAt(l.offset, page, kPageSize) ? 0 : kErrWrite;
  }
  bool fits(const Level& l, size_t level, const Entry& e, unsigned& stored) const {
    if (level > 0) return l.node.entries.size() < interiorCapacity(shape_);
    const auto& entries = l.node.entries;
    stored = l.stored + storedBytes(entries.empty() ? nullptr : &entries.back().key, e.key, shape_);
    unsigned per = entryBytes(shape_, std::max(l.maxRecno, e.recno));
    return (entries.size() + 1) * per + stored <= kLeafSpace;
  }

  int addAt(size_t level, Entry e) {
    if (levels_.size() <= level) open(level, kNoNode);
    unsigned stored = 0;
    if (!fits(levels_[level], level, e, stored)) {
      Level& full = levels_[level];
      uint32_t fullOffset = full.offset;
      uint32_t nextOffset = allocate();
      full.node.right = nextOffset;
      if (int error = write(full)) return error;
      Entry up = summary(full);
      Level& fresh = levels_[level];
      fresh = Level{};
      fresh.node.attributes = level == 0 ? kAttrLeaf : 0;
      fresh.node.left = fullOffset;
      fresh.offset = nextOffset;
      fits(fresh, level, e, stored);
      if (int error = addAt(level + 1, std::move(up))) return error;
    }
    Level& l = levels_[level];
    l.stored = stored;
    l.maxRecno = std::max(l.maxRecno, e.recno);
    l.node.entries.push_back(std::move(e));
    return 0;
  }

  platform::File& file_;
  uint64_t& next_;
  KeyShape shape_;
  std::vector<Level> levels_;
};

// Keys go through the record sorter (key bytes, then record number), so a
// rebuild's memory does not grow with the table.
int sortKeys(const TagDefinition& tag, RecordSource& source, Sorter& sorter) {
  const unsigned keyLength = tag.key.length();
  if (sorter.init(keyLength, 0, 8u << 20)) return kErrMemory;
  const long count = source.recordCount();
  std::string image(source.recordWidth(), ' ');
  for (long recno = 1; recno <= count; ++recno) {
    if (int error = source.readRecord(recno, image.data())) return error;
    std::string key = tag.key.evaluate(image.data());
    if (sorter.put(recno, key.data(), nullptr)) return kErrSort;
  }
  return 0;
}

// Writes a tag from the sorter's keys, its header last.
int writeTag(platform::File& file, uint64_t& next, uint32_t headerOffset, TagDefinition& tag,
             Sorter& sorter) {
  const unsigned keyLength = tag.key.length();
  if (sorter.getInit()) return kErrSort;
  TreeWriter writer(file, next, KeyShape{keyLength, tag.key.pad()});
  std::string previous;
  bool any = false;
  long recno = 0;
  void* key = nullptr;
  void* data = nullptr;
  int got;
  while ((got = sorter.get(&recno, &key, &data)) == 0) {
    std::string k(static_cast<const char*>(key), keyLength);
    if (tag.header.options & kOptUnique && any && previous == k) continue;
    if (int error = writer.add(k, uint32_t(recno))) return error;
    previous = std::move(k);
    any = true;
  }
  if (got < 0) return kErrSort;
  if (int error = writer.finish(tag.header.root)) return error;
  unsigned char page[kHeaderSize];
  tag.header.serialize(page);
  return file.writeAt(headerOffset, page, kHeaderSize) ? 0 : kErrWrite;
}

// The whole file: the tags in turn (keys from sorted(i), the sorter of tag
// i), then the directory.
int writeFile(const std::string& hostPath, std::vector<TagDefinition>& tags,
              const std::function<int(size_t, Sorter*&)>& sorted) {
  const std::string temp = hostPath + ".new";
  platform::File file;
  if (!file.open(temp, platform::File::Mode::kCreateTruncate)) return kErrCreate;

  // Directory: one root leaf of tag names pointing to the tag headers.
  const KeyShape names{10, ' '};
  Node directory;
  uint64_t next = 2 * kHeaderSize - kPageSize;  // after the directory's header and leaf
  std::vector<std::pair<std::string, uint32_t>> order;
  for (size_t i = 0; i < tags.size(); ++i) {
    TagDefinition& tag = tags[i];
    order.emplace_back(tag.name + std::string(10 - tag.name.size(), ' '), uint32_t(next));
    next += kHeaderSize;
    Sorter* sorter = nullptr;
    int error = sorted(i, sorter);
    if (!error) error = writeTag(file, next, order.back().second, tag, *sorter);
    if (error) {
      file.close();
      platform::removePath(temp);
      return error;
    }
  }
  std::sort(order.begin(), order.end());
  for (auto& [name, offset] : order) directory.entries.push_back(Entry{name, offset, 0});
  directory.attributes = kAttrRoot | kAttrLeaf;
  unsigned char leaf[kPageSize];
  unsigned char page[kHeaderSize];
  TagHeader header;
  header.root = kHeaderSize;
  header.keyLength = 10;
  header.options = kOptCompact | kOptCompound | kOptDirectory;
  header.serialize(page);
  // Too many tags for one directory leaf is refused rather than half written.
  bool fits = encodeNode(directory, names, leaf);
  bool ok = fits && file.writeAt(kHeaderSize, leaf, kPageSize) &&
            file.writeAt(0, page, kHeaderSize) && file.sync();
  file.close();
  if (!ok) {
    platform::removePath(temp);
    return fits ? kErrWrite : kErrCreate;
  }
  if (platform::Result<void> renamed = platform::renamePath(temp, hostPath); !renamed) {
    platform::removePath(temp);
    errno = renamed.error();  // the rename's, for the error the caller raises
    return kErrCreate;
  }
  return 0;
}

}  // namespace

int writeIndexFile(const std::string& hostPath, std::vector<TagDefinition>& tags,
                   RecordSource& source) {
  Sorter sorter;
  return writeFile(hostPath, tags, [&](size_t i, Sorter*& out) {
    out = &sorter;
    return sortKeys(tags[i], source, sorter);
  });
}

int writeIndexFile(const std::string& hostPath, std::vector<TagDefinition>& tags,
                   std::vector<std::unique_ptr<Sorter>>& sorted) {
  if (sorted.size() != tags.size()) return kErrIndex;
  return writeFile(hostPath, tags, [&](size_t i, Sorter*& out) {
    out = sorted[i].get();
    return 0;
  });
}

}  // namespace engine
