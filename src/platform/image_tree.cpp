#include "platform/image_tree.h"

#include <archive.h>
#include <archive_entry.h>
#include <cdio/logging.h>
#include <cdio/udf.h>
#include <errno.h>
#include <fcntl.h>
#include <locale.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "platform/cp437.h"

namespace platform {

namespace {

constexpr std::uint64_t kSector = 2048;
// A directory record takes at least 33 bytes of the image (an ISO 9660
// record with a one-byte name, a UDF file identifier is longer), so an image
// cannot describe more entries than its size over that; a reader that
// reports more is going round a loop.
constexpr std::uint64_t kSmallestRecord = 33;
// However large the image, more entries than a disc could ever hold are
// refused, so that memory stays within reason.
constexpr std::uint64_t kMaxEntries = 20'000'000;
// Links followed one after another before a link counts as broken, as the
// host's own limit.
constexpr int kMaxLinkHops = 40;
constexpr std::uint64_t kMaxResolveSteps = 50'000'000;

std::string reason(int errorNumber) {
  std::string text = std::strerror(errorNumber);
  if (!text.empty()) text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
  return text;
}

std::string latin1ToUtf8(std::string_view text) {
  std::string out;
  for (unsigned char c : text) appendUtf8(out, c);
  return out;
}

enum class Kind : std::uint8_t { Directory, File, HardLink, SymbolicLink, Unlisted };

struct Node {
  std::string name;        // as the disc holds it (UTF-8 where the disc says which characters)
  std::string link;        // a link's target path
  std::string unreadable;  // why a directory's entries cannot be listed
  std::vector<std::uint32_t> children;
  std::uint64_t size = 0;
  std::int64_t modified = 0;
  std::uint32_t parent = 0;
  std::uint32_t depth = 0;
  Kind kind = Kind::Unlisted;
};

// The tree in memory, checked as it grows.
class TreeBuilder {
 public:
  explicit TreeBuilder(std::uint64_t imageSize)
      : maxEntries_(std::min(kMaxEntries, imageSize / kSmallestRecord + 16)) {
    nodes_.emplace_back();
    nodes_[0].kind = Kind::Directory;
  }

  // The new node's index, or none (why set) when the tree outgrows its
  // bounds.
  bool add(std::uint32_t parent, std::string name, Kind kind, std::uint32_t& index,
           std::string& why) {
    if (nodes_.size() > maxEntries_) {
      why =
          "damaged image: more entries than the image has room for (a loop in the directory "
          "records?)";
      return false;
    }
    std::uint32_t depth = nodes_[parent].depth + 1;
    if (kind == Kind::Directory && depth > static_cast<std::uint32_t>(kMaxImageDepth)) {
      why = "damaged image: directories nested deeper than " + std::to_string(kMaxImageDepth) +
            " levels";
      return false;
    }
    index = static_cast<std::uint32_t>(nodes_.size());
    Node node;
    node.name = std::move(name);
    node.kind = kind;
    node.parent = parent;
    node.depth = depth;
    nodes_.push_back(std::move(node));
    nodes_[parent].children.push_back(index);
    return true;
  }

  Node& operator[](std::uint32_t i) { return nodes_[i]; }
  std::size_t size() const { return nodes_.size(); }
  std::vector<Node> take() { return std::move(nodes_); }

  // The node a path names from a directory, following links on the way and
  // at the end. None for a path that leaves the disc or names nothing.
  bool resolve(std::uint32_t from, std::string_view path, int hops, std::uint32_t& found) {
    if (path.empty() || path.front() == '/') return false;  // outside the disc
    std::uint32_t at = from;
    while (!path.empty()) {
      if (++steps_ > kMaxResolveSteps) return false;
      std::size_t slash = path.find('/');
      std::string_view part = path.substr(0, slash);
      path = slash == std::string_view::npos ? std::string_view() : path.substr(slash + 1);
      if (part.empty() || part == ".") continue;
      if (part == "..") {
        if (at == 0) return false;
        at = nodes_[at].parent;
        continue;
      }
      if (nodes_[at].kind != Kind::Directory) return false;
      auto child = byName_.find(key(at, part));
      if (child == byName_.end()) return false;
      std::uint32_t next = child->second;
      if (nodes_[next].kind == Kind::SymbolicLink) {
        if (++hops > kMaxLinkHops) return false;
        if (!resolve(nodes_[next].parent, nodes_[next].link, hops, next)) return false;
      }
      at = next;
    }
    found = at;
    return true;
  }

  // Links become what they point to: a hard link the file it shares data
  // with, a symbolic link to a file of the disc that file; any other link
  // is not listed.
  void settleLinks() {
    bool anyLink = false;
    for (const Node& node : nodes_)
      anyLink = anyLink || node.kind == Kind::HardLink || node.kind == Kind::SymbolicLink;
    if (!anyLink) return;
    // Each directory's entries by name (the first of a name wins).
    for (std::uint32_t i = 1; i < nodes_.size(); ++i)
      byName_.emplace(key(nodes_[i].parent, nodes_[i].name), i);
    for (std::uint32_t i = 0; i < nodes_.size(); ++i) {
      Node& node = nodes_[i];
      std::uint32_t target = 0;
      if (node.kind == Kind::HardLink) {
        if (resolve(0, node.link, 0, target) && nodes_[target].kind == Kind::File)
          node.size = nodes_[target].size;
        node.kind = Kind::File;
      }
    }
    // What each symbolic link leads to is settled before any link changes,
    // as links may lead through one another.
    std::vector<std::uint32_t> leadsTo(nodes_.size(), 0);  // 0: nowhere listed
    for (std::uint32_t i = 0; i < nodes_.size(); ++i) {
      std::uint32_t target = 0;
      if (nodes_[i].kind == Kind::SymbolicLink &&
          resolve(nodes_[i].parent, nodes_[i].link, 1, target) && nodes_[target].kind == Kind::File)
        leadsTo[i] = target;
    }
    for (std::uint32_t i = 0; i < nodes_.size(); ++i) {
      Node& node = nodes_[i];
      if (node.kind != Kind::SymbolicLink) continue;
      node.kind = leadsTo[i] != 0 ? Kind::File : Kind::Unlisted;
      if (leadsTo[i] != 0) {
        node.size = nodes_[leadsTo[i]].size;
        node.modified = nodes_[leadsTo[i]].modified;
      }
      node.link.clear();
    }
  }

  // The root's entries in the given order of names; the others after them,
  // in the order they had.
  void orderRoot(const std::vector<std::string>& names) {
    std::unordered_map<std::string_view, std::size_t> place;
    for (std::size_t i = 0; i < names.size(); ++i) place.emplace(names[i], i);
    auto rank = [&](std::uint32_t node) {
      auto found = place.find(nodes_[node].name);
      return found != place.end() ? found->second : names.size();
    };
    std::stable_sort(nodes_[0].children.begin(), nodes_[0].children.end(),
                     [&](std::uint32_t a, std::uint32_t b) { return rank(a) < rank(b); });
  }

  void sortChildrenByName() {
    for (Node& node : nodes_) {
      std::stable_sort(
          node.children.begin(), node.children.end(),
          [this](std::uint32_t a, std::uint32_t b) { return nodes_[a].name < nodes_[b].name; });
    }
  }

 private:
  static std::string key(std::uint32_t directory, std::string_view name) {
    std::string k(reinterpret_cast<const char*>(&directory), sizeof directory);
    k.append(name);
    return k;
  }

  std::vector<Node> nodes_;
  std::uint64_t maxEntries_;
  std::unordered_map<std::string, std::uint32_t> byName_;
  // Path components looked up while settling links, all links together: a
  // disc of many long link chains costs bounded time, and a link beyond the
  // budget counts as broken.
  std::uint64_t steps_ = 0;
};

class ImageTree : public DriveTree {
 public:
  explicit ImageTree(std::vector<Node> nodes) : nodes_(std::move(nodes)), path_{0} {}

  bool list(std::vector<DriveEntry>& entries, std::string& why) override {
    entries.clear();
    const Node& directory = nodes_[path_.back()];
    if (!directory.unreadable.empty()) {
      why = directory.unreadable;
      return false;
    }
    for (std::uint32_t i : directory.children) {
      const Node& node = nodes_[i];
      if (node.name.empty() || node.name[0] == '.') continue;
      if (node.kind != Kind::File && node.kind != Kind::Directory) continue;
      bool isDirectory = node.kind == Kind::Directory;
      entries.push_back(DriveEntry{dosEntryName(node.name), node.name, isDirectory ? 0 : node.size,
                                   node.modified, isDirectory, true});
    }
    return true;
  }

  bool enter(const DriveEntry& directory, std::string& why) override {
    for (std::uint32_t i : nodes_[path_.back()].children) {
      const Node& node = nodes_[i];
      if (node.kind == Kind::Directory && node.name == directory.hostName && !node.name.empty() &&
          node.name[0] != '.') {
        path_.push_back(i);
        return true;
      }
    }
    why = "not a directory of this one";
    return false;
  }

  void leave() override {
    if (path_.size() > 1) path_.pop_back();
  }

 private:
  std::vector<Node> nodes_;
  std::vector<std::uint32_t> path_;  // the root, then each directory entered
};

// --- ISO 9660 through libarchive -------------------------------------------

// A both-endian 32-bit field of a volume descriptor that is given to
// libarchive with a smaller value than the image holds (see recognise).
struct Bound {
  std::uint64_t offset;
  std::uint32_t value;
};

struct SequentialImage {
  int fd = -1;
  std::uint64_t position = 0;
  std::uint64_t bytesRead = 0;
  std::vector<Bound> bounds;
  std::vector<char> block = std::vector<char>(64 * 1024);

  void applyBounds(std::size_t count) {
    for (const Bound& b : bounds) {
      if (b.offset < position || b.offset + 8 > position + count) continue;
      auto* field = reinterpret_cast<unsigned char*>(&block[b.offset - position]);
      for (int i = 0; i < 4; ++i) {
        field[i] = static_cast<unsigned char>(b.value >> (8 * i));
        field[7 - i] = static_cast<unsigned char>(b.value >> (8 * i));
      }
    }
  }
};

la_ssize_t readBlock(struct archive* a, void* data, const void** block) {
  auto* image = static_cast<SequentialImage*>(data);
  for (;;) {
    ssize_t n = ::read(image->fd, image->block.data(), image->block.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      archive_set_error(a, errno, "%s", reason(errno).c_str());
      return -1;
    }
    image->bytesRead += static_cast<std::uint64_t>(n);
    image->applyBounds(static_cast<std::size_t>(n));
    image->position += static_cast<std::uint64_t>(n);
    *block = image->block.data();
    return n;
  }
}

// File contents are passed over without being read.
la_int64_t skipBytes(struct archive*, void* data, la_int64_t request) {
  auto* image = static_cast<SequentialImage*>(data);
  if (request <= 0) return 0;
  if (::lseek(image->fd, request, SEEK_CUR) < 0) return 0;  // libarchive reads instead
  image->position += static_cast<std::uint64_t>(request);
  return request;
}

// Joliet names are converted to the locale's character set by libarchive;
// UTF-8 keeps them whole whatever the program's locale, and Rock Ridge names
// pass through as the bytes the disc holds, as a mounted disc shows them.
class Utf8Locale {
 public:
  Utf8Locale() {
    static locale_t utf8 = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
    if (utf8 != static_cast<locale_t>(0)) previous_ = ::uselocale(utf8);
  }
  ~Utf8Locale() {
    if (previous_ != static_cast<locale_t>(0)) ::uselocale(previous_);
  }
  Utf8Locale(const Utf8Locale&) = delete;
  Utf8Locale& operator=(const Utf8Locale&) = delete;

 private:
  locale_t previous_ = static_cast<locale_t>(0);
};

std::string archiveReason(struct archive* a) {
  const char* text = archive_error_string(a);
  std::string why = text != nullptr && *text != '\0' ? text : "unreadable directory records";
  if (!why.empty()) why[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(why[0])));
  return "damaged image: " + why;
}

// The Rock Ridge names (NM entries) of the primary volume's root directory
// records, in the records' order; false when the disc has none or its root
// cannot be read whole.
bool readRockRidgeRootOrder(int fd, std::uint64_t imageSize, std::vector<std::string>& names,
                            std::uint64_t& bytesRead) {
  constexpr std::uint64_t kMaxRoot = 4u << 20;
  unsigned char pvd[kSector];
  if (::pread(fd, pvd, sizeof pvd, 16 * kSector) != static_cast<ssize_t>(sizeof pvd)) return false;
  bytesRead += sizeof pvd;
  auto le32 = [](const unsigned char* p) {
    return std::uint64_t{p[0]} | std::uint64_t{p[1]} << 8 | std::uint64_t{p[2]} << 16 |
           std::uint64_t{p[3]} << 24;
  };
  if (pvd[0] != 1 || (pvd[128] | pvd[129] << 8) != kSector) return false;
  std::uint64_t extent = le32(pvd + 156 + 2), length = le32(pvd + 156 + 10);
  if (length == 0 || length > kMaxRoot || extent * kSector + length > imageSize) return false;
  std::vector<unsigned char> root(length);
  if (::pread(fd, root.data(), length, static_cast<off_t>(extent * kSector)) !=
      static_cast<ssize_t>(length))
    return false;
  bytesRead += length;
  std::size_t skip = 0;  // bytes before the SUSP entries, from the "." record's SP
  bool rockRidge = false;
  std::unordered_set<std::string> seen;
  for (std::size_t at = 0; at < length;) {
    std::size_t size = root[at];
    if (size == 0) {  // the rest of this sector is empty
      at = (at / kSector + 1) * kSector;
      continue;
    }
    if (size < 34 || at + size > length) return false;
    const unsigned char* record = &root[at];
    std::size_t nameLength = record[32];
    std::size_t system = 33 + nameLength + (nameLength % 2 == 0 ? 1 : 0);
    bool self = nameLength == 1 && record[33] == 0;
    if (!self) system += skip;
    std::string name;
    for (std::size_t p = system; p + 4 <= size;) {
      std::size_t entry = record[p + 2];
      if (entry < 4 || p + entry > size) break;
      std::string_view signature(reinterpret_cast<const char*>(record + p), 2);
      if (signature == "ST") break;
      if (self && signature == "SP" && entry >= 7) skip = record[p + 6];
      if (signature == "NM" && entry >= 5 && (record[p + 4] & 6) == 0)
        name.append(reinterpret_cast<const char*>(record + p + 5), entry - 5);
      p += entry;
    }
    if (!name.empty()) {
      rockRidge = true;
      if (seen.insert(name).second) names.push_back(name);  // a file of several extents once
    }
    at += size;
  }
  return rockRidge;
}

bool readIso(int fd, std::uint64_t imageSize, const std::vector<Bound>& bounds,
             std::vector<Node>& nodes, std::uint64_t& bytesRead, std::string& why) {
  if (::lseek(fd, 0, SEEK_SET) != 0) {
    why = reason(errno);
    return false;
  }
  Utf8Locale utf8;
  SequentialImage image;
  image.fd = fd;
  image.bounds = bounds;
  struct archive* a = archive_read_new();
  if (a == nullptr) {
    why = "out of memory";
    return false;
  }
  archive_read_support_format_iso9660(a);
  archive_read_set_read_callback(a, readBlock);
  archive_read_set_skip_callback(a, skipBytes);
  archive_read_set_callback_data(a, &image);
  TreeBuilder tree(imageSize);
  // Directories by their path, to find an entry's parent.
  std::unordered_map<std::string, std::uint32_t> directories;
  bool ok = archive_read_open1(a) == ARCHIVE_OK;
  if (!ok) why = archiveReason(a);
  while (ok) {
    struct archive_entry* entry = nullptr;
    int rc = archive_read_next_header(a, &entry);
    if (rc == ARCHIVE_EOF) break;
    if (rc != ARCHIVE_OK && rc != ARCHIVE_WARN) {
      why = archiveReason(a);
      ok = false;
      break;
    }
    const char* pathText = archive_entry_pathname(entry);
    if (pathText == nullptr) continue;  // a name that could not be converted
    std::string_view path = pathText;
    while (path.substr(0, 2) == "./") path.remove_prefix(2);
    while (!path.empty() && path.front() == '/') path.remove_prefix(1);
    while (!path.empty() && path.back() == '/') path.remove_suffix(1);
    if (path.empty() || path == ".") {
      tree[0].modified = archive_entry_mtime(entry);
      continue;
    }
    // The parent is the longest leading part that is a directory already
    // read: libarchive gives a directory before what it holds, so a "/"
    // beyond that was part of a name on the disc.
    std::uint32_t parent = 0;
    std::size_t nameStart = 0;
    for (std::size_t slash = path.find('/'); slash != std::string_view::npos;
         slash = path.find('/', slash + 1)) {
      auto found = directories.find(std::string(path.substr(0, slash)));
      if (found == directories.end()) break;
      parent = found->second;
      nameStart = slash + 1;
    }
    std::string name(path.substr(nameStart));
    Kind kind = Kind::Unlisted;
    switch (archive_entry_filetype(entry)) {
      case AE_IFDIR:
        kind = Kind::Directory;
        break;
      case AE_IFREG:
        kind = archive_entry_hardlink(entry) ? Kind::HardLink : Kind::File;
        break;
      case AE_IFLNK:
        kind = Kind::SymbolicLink;
        break;
      default:
        break;
    }
    la_int64_t size = archive_entry_size(entry);
    if (size < 0) {
      why = "damaged image: a size no file can have";
      ok = false;
      break;
    }
    std::uint32_t index = 0;
    if (!tree.add(parent, std::move(name), kind, index, why)) {
      ok = false;
      break;
    }
    Node& node = tree[index];
    node.modified = archive_entry_mtime(entry);
    if (kind == Kind::File) node.size = static_cast<std::uint64_t>(size);
    if (kind == Kind::HardLink) node.link = archive_entry_hardlink(entry);
    if (kind == Kind::SymbolicLink) {
      const char* target = archive_entry_symlink(entry);
      node.link = target != nullptr ? target : "";
    }
    if (kind == Kind::Directory) directories[std::string(path)] = index;
  }
  archive_read_free(a);
  bytesRead += image.bytesRead;
  if (!ok) return false;
  tree.settleLinks();
  // libarchive gives the entries in the order of their data on the disc;
  // a directory's own records are in the order of their names: the Joliet
  // or ISO 9660 names, which byte order follows. On a Rock Ridge disc the
  // records are ordered by the ISO 9660 names the authoring tool made up,
  // so the root, whose listing identifies the disc, takes its order from
  // the records themselves, as a mounted disc lists it.
  tree.sortChildrenByName();
  std::vector<std::string> rootOrder;
  if (readRockRidgeRootOrder(fd, imageSize, rootOrder, bytesRead)) tree.orderRoot(rootOrder);
  nodes = tree.take();
  return true;
}

// --- UDF through libudf ----------------------------------------------------

// The bytes this process has read so far (rchar of /proc/self/io): libudf
// reads the image itself, so what it read is measured around it.
std::uint64_t bytesReadByProcess() {
  int fd = ::open("/proc/self/io", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  char text[512];
  ssize_t n = ::read(fd, text, sizeof text - 1);
  ::close(fd);
  if (n <= 0) return 0;
  text[n] = '\0';
  const char* at = std::strstr(text, "rchar:");
  return at != nullptr ? std::strtoull(at + 6, nullptr, 10) : 0;
}

constexpr unsigned kFileEntry = 261;
constexpr unsigned kExtendedFileEntry = 266;
constexpr std::uint64_t kLargestEntryHeader = 216;  // an extended file entry's fixed part

// libudf finds a directory's records through the allocation descriptors
// after the file entry's extended attributes, trusting both lengths and the
// descriptors' kind: they must fit the entry's block before it is asked to.
bool directoryEntryFits(const udf_file_entry_t& entry) {
  if (entry.tag.id != kFileEntry && entry.tag.id != kExtendedFileEntry) return false;
  std::uint64_t trailing = std::uint64_t{entry.i_extended_attr} + entry.i_alloc_descs;
  unsigned descriptors = entry.icb_tag.flags & 7;
  return trailing <= kSector - kLargestEntryHeader &&
         (descriptors == 0 || descriptors == 1 || descriptors == 3);
}

// libcdio reports problems on standard error by default; here a damaged
// image is a reason given back, never text on the screen.
void quietLog(cdio_log_level_t, const char*) {}

// Hands the directory handles still open back to libudf.
struct OpenDirectories {
  std::vector<std::pair<udf_dirent_t*, std::uint32_t>> levels;
  ~OpenDirectories() {
    for (auto& level : levels) udf_dirent_free(level.first);
  }
};

// The name as the disc records it: libudf gives a name stored in 8-bit
// form as its Latin-1 bytes and one in 16-bit form as UTF-8.
std::string udfName(const udf_dirent_t* d) {
  std::string name = d->psz_name != nullptr ? d->psz_name : "";
  const udf_fileid_desc_t* fid = d->fid;
  if (fid == nullptr || fid->i_file_id == 0 || name.empty()) return name;
  std::uint16_t implementationUse = 0;
  std::memcpy(&implementationUse, &fid->u.i_imp_use, sizeof implementationUse);
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(fid);
  std::uint8_t compression = bytes[sizeof(udf_fileid_desc_t) + implementationUse];
  return compression == 8 ? latin1ToUtf8(name) : name;
}

bool readUdf(const std::string& imagePath, std::uint64_t imageSize, std::vector<Node>& nodes,
             std::string& why) {
  cdio_log_set_handler(quietLog);
  udf_t* udf = udf_open(imagePath.c_str());
  if (udf == nullptr) {
    why = "damaged image: the UDF volume cannot be read";
    return false;
  }
  TreeBuilder tree(imageSize);
  bool ok = true;
  {
    OpenDirectories open;
    udf_dirent_t* root = udf_get_root(udf, true, 0);
    if (root == nullptr) {
      why = "damaged image: the UDF volume has no root directory";
      ok = false;
    } else if (!directoryEntryFits(root->fe)) {
      udf_dirent_free(root);
      why = "damaged image: the UDF root directory's file entry cannot be read";
      ok = false;
    } else {
      tree[0].modified = udf_get_modification_time(root);
      open.levels.emplace_back(root, 0);
    }
    // Each directory's place on the disc, so that one met again (a loop)
    // is refused instead of read for ever.
    std::unordered_set<std::uint64_t> seen;
    while (ok && !open.levels.empty()) {
      auto& [handle, directory] = open.levels.back();
      udf_dirent_t* d = udf_readdir(handle);
      if (d == nullptr) {  // the end of the directory; libudf has freed the handle
        open.levels.pop_back();
        continue;
      }
      handle = d;
      std::uint32_t parentNode = directory;
      const udf_fileid_desc_t* fid = d->fid;
      if (fid == nullptr) continue;
      std::uint8_t characteristics = fid->file_characteristics;
      if (characteristics & (UDF_FILE_PARENT | UDF_FILE_DELETED | UDF_FILE_HIDDEN)) continue;
      std::string name = udfName(d);
      if (name.empty()) continue;
      // An entry whose file entry is not one cannot be examined; like such
      // an entry of a directory drive it is not listed.
      const udf_file_entry_t& entry = d->fe;
      if (entry.tag.id != kFileEntry && entry.tag.id != kExtendedFileEntry) continue;
      bool isDirectory = udf_is_dir(d);
      mode_t mode = udf_get_posix_filemode(d);
      Kind kind = isDirectory ? Kind::Directory : S_ISREG(mode) ? Kind::File : Kind::Unlisted;
      std::uint64_t size = udf_get_file_length(d);
      if (size > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
        why = "damaged image: a size no file can have";
        ok = false;
        break;
      }
      std::uint32_t index = 0;
      if (!tree.add(parentNode, std::move(name), kind, index, why)) {
        ok = false;
        break;
      }
      tree[index].modified = udf_get_modification_time(d);
      if (kind == Kind::File) tree[index].size = size;
      if (kind != Kind::Directory) continue;
      std::uint64_t place =
          (static_cast<std::uint64_t>(fid->icb.loc.partitionReferenceNum) << 32) | fid->icb.loc.lba;
      if (!seen.insert(place).second) {
        why = "damaged image: a directory contains itself (a loop in the directory records)";
        ok = false;
        break;
      }
      if (size > imageSize) {
        tree[index].unreadable = "damaged directory: larger than the image";
        continue;
      }
      if (!directoryEntryFits(entry)) {
        tree[index].unreadable = "damaged directory: its file entry cannot be read";
        continue;
      }
      udf_dirent_t* inner = udf_opendir(d);
      if (inner == nullptr) {
        tree[index].unreadable = "damaged directory: its records cannot be read";
        continue;
      }
      open.levels.emplace_back(inner, index);
    }
  }
  udf_close(udf);
  if (!ok) return false;
  nodes = tree.take();
  return true;
}

// libudf is not hardened against hostile images (the fuzz target made it
// read far past a block within minutes), so it reads in a child process:
// whatever it does there, a crash, a runaway allocation or a loop, ends
// that process, and the drive gets a warning. The child sends the tree
// back through a pipe; the parent checks every field it reads.

constexpr int kUdfSeconds = 120;  // the longest a UDF tree may take to read

void putNumber(std::string& out, std::uint64_t value) {
  for (int i = 0; i < 8; ++i) out.push_back(static_cast<char>(value >> (8 * i)));
}

void putText(std::string& out, const std::string& text) {
  putNumber(out, text.size());
  out += text;
}

std::string serialise(bool ok, const std::string& why, const std::vector<Node>& nodes) {
  std::string out;
  out.push_back(ok ? 1 : 0);
  putText(out, why);
  putNumber(out, nodes.size());
  for (const Node& node : nodes) {
    out.push_back(static_cast<char>(node.kind));
    putNumber(out, node.parent);
    putNumber(out, node.size);
    putNumber(out, static_cast<std::uint64_t>(node.modified));
    putText(out, node.name);
    putText(out, node.unreadable);
  }
  return out;
}

class Reader {
 public:
  explicit Reader(std::string_view bytes) : bytes_(bytes) {}
  bool number(std::uint64_t& value) {
    if (bytes_.size() < 8) return false;
    value = 0;
    for (int i = 0; i < 8; ++i)
      value |= std::uint64_t{static_cast<unsigned char>(bytes_[i])} << (8 * i);
    bytes_.remove_prefix(8);
    return true;
  }
  bool byte(unsigned char& value) {
    if (bytes_.empty()) return false;
    value = static_cast<unsigned char>(bytes_[0]);
    bytes_.remove_prefix(1);
    return true;
  }
  bool text(std::string& value) {
    std::uint64_t size = 0;
    if (!number(size) || size > bytes_.size()) return false;
    value.assign(bytes_.substr(0, size));
    bytes_.remove_prefix(size);
    return true;
  }
  bool done() const { return bytes_.empty(); }

 private:
  std::string_view bytes_;
};

bool deserialise(std::string_view bytes, std::vector<Node>& nodes, std::string& why) {
  Reader in(bytes);
  unsigned char ok = 0;
  std::uint64_t count = 0;
  std::string reason;
  if (!in.byte(ok) || !in.text(reason) || !in.number(count) || count > bytes.size() / 33 + 1)
    return false;
  nodes.clear();
  if (!ok) {  // the child's reason for a damaged image
    why = reason;
    return count == 0 && in.done();
  }
  nodes.reserve(count);
  for (std::uint64_t i = 0; i < count; ++i) {
    Node node;
    unsigned char kind = 0;
    std::uint64_t parent = 0, size = 0, modified = 0;
    if (!in.byte(kind) || !in.number(parent) || !in.number(size) || !in.number(modified) ||
        !in.text(node.name) || !in.text(node.unreadable))
      return false;
    if (kind > static_cast<unsigned char>(Kind::Unlisted)) return false;
    // The root first, then each entry after its directory.
    if (i > 0 && (parent >= i || nodes[parent].kind != Kind::Directory)) return false;
    node.kind = static_cast<Kind>(kind);
    node.parent = static_cast<std::uint32_t>(parent);
    node.depth = i > 0 ? nodes[parent].depth + 1 : 0;
    node.size = size;
    node.modified = static_cast<std::int64_t>(modified);
    nodes.push_back(std::move(node));
    if (i > 0) nodes[parent].children.push_back(static_cast<std::uint32_t>(i));
  }
  return in.done() && !nodes.empty();
}

// Reads the UDF tree in a child process; false, with why, when the image
// could not be read or the reader failed.
bool readUdfApart(const std::string& imagePath, std::uint64_t imageSize, std::vector<Node>& nodes,
                  std::string& why) {
  const std::string failed = "damaged image: the UDF file system cannot be read";
  int pipeFds[2];
  if (::pipe2(pipeFds, O_CLOEXEC) != 0) {
    why = reason(errno);
    return false;
  }
  pid_t child = ::fork();
  if (child < 0) {
    why = reason(errno);
    ::close(pipeFds[0]);
    ::close(pipeFds[1]);
    return false;
  }
  if (child == 0) {
    ::close(pipeFds[0]);
    // A fault of libudf ends this process plainly; handlers inherited from
    // the program (or a sanitizer) would report it as the program's own.
    for (int fault : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) ::signal(fault, SIG_DFL);
#if !defined(__SANITIZE_ADDRESS__) && !defined(__has_feature)
#define CDINDEX_LIMIT_CHILD_MEMORY 1
#elif defined(__has_feature)
#if !__has_feature(address_sanitizer)
#define CDINDEX_LIMIT_CHILD_MEMORY 1
#endif
#endif
#ifdef CDINDEX_LIMIT_CHILD_MEMORY
    // Address space for the tree and libudf's buffers, which grow with the
    // image; a sanitizer's shadow memory would not fit such a limit.
    std::uint64_t limit = (std::uint64_t{1} << 30) + 4 * imageSize;
    struct rlimit space = {limit, limit};
    ::setrlimit(RLIMIT_AS, &space);
#endif
    std::vector<Node> childNodes;
    std::string childWhy;
    bool ok = readUdf(imagePath, imageSize, childNodes, childWhy);
    std::string out = serialise(ok, childWhy, childNodes);
    for (std::size_t at = 0; at < out.size();) {
      ssize_t n = ::write(pipeFds[1], out.data() + at, out.size() - at);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) ::_exit(1);
      at += static_cast<std::size_t>(n);
    }
    ::_exit(0);
  }
  ::close(pipeFds[1]);
  // What the child may send: each entry took at least a 38-byte file
  // identifier of the image; its name at most three bytes per byte there.
  const std::uint64_t most = 4 * imageSize + (1u << 20);
  std::string bytes;
  char buffer[65536];
  bool complete = false;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kUdfSeconds);
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    struct pollfd ready = {pipeFds[0], POLLIN, 0};
    int polled = left.count() > 0 ? ::poll(&ready, 1, static_cast<int>(left.count())) : 0;
    if (polled < 0 && errno == EINTR) continue;
    if (polled <= 0) break;  // the reader ran out of time
    ssize_t n = ::read(pipeFds[0], buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) break;
    if (n == 0) {
      complete = true;
      break;
    }
    if (bytes.size() + static_cast<std::size_t>(n) > most) break;
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(pipeFds[0]);
  if (!complete) ::kill(child, SIGKILL);
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  bool exited = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  if (!complete || !exited || !deserialise(bytes, nodes, why)) {
    why = failed;
    nodes.clear();
    return false;
  }
  return !nodes.empty();
}

// --- Which file system the image holds -------------------------------------

struct Recognised {
  bool iso = false;
  bool udf = false;
  std::vector<Bound> bounds;
};

// The sizes of an ISO 9660 primary or supplementary (Joliet) volume
// descriptor that claim more than the image holds, bounded by it.
// libarchive trusts the root directory's size for what it allocates, so a
// root claiming gigabytes would have it reserve gigabytes for a small image;
// and it checks every other extent against the volume's size, so a volume
// no larger than the file keeps every directory within the file.
void boundDescriptor(const unsigned char* d, std::uint64_t at, std::uint64_t imageSize,
                     std::vector<Bound>& bounds) {
  auto le32 = [](const unsigned char* p) {
    return std::uint64_t{p[0]} | std::uint64_t{p[1]} << 8 | std::uint64_t{p[2]} << 16 |
           std::uint64_t{p[3]} << 24;
  };
  std::uint64_t sectors = imageSize / kSector;
  if (le32(d + 80) > sectors) bounds.push_back({at + 80, static_cast<std::uint32_t>(sectors)});
  std::uint64_t extent = le32(d + 156 + 2), size = le32(d + 156 + 10);
  std::uint64_t room = extent < sectors ? imageSize - extent * kSector : 0;
  if (size > room) bounds.push_back({at + 156 + 10, static_cast<std::uint32_t>(room)});
}

// Reads the volume recognition area (from sector 16): "CD001" marks an
// ISO 9660 descriptor, "NSR02"/"NSR03" a UDF volume.
bool recognise(int fd, std::uint64_t imageSize, Recognised& found, std::uint64_t& bytesRead,
               std::string& why) {
  char sector[kSector];
  for (std::uint64_t s = 16; s < 16 + 64; ++s) {
    ssize_t n = ::pread(fd, sector, sizeof sector, static_cast<off_t>(s * kSector));
    if (n < 0) {
      why = reason(errno);
      return false;
    }
    bytesRead += static_cast<std::uint64_t>(n);
    if (n < static_cast<ssize_t>(sizeof sector)) break;
    std::string_view id(sector + 1, 5);
    if (id == "CD001") {
      unsigned char type = static_cast<unsigned char>(sector[0]);
      if (type == 1) found.iso = true;
      if (type == 1 || type == 2)
        boundDescriptor(reinterpret_cast<const unsigned char*>(sector), s * kSector, imageSize,
                        found.bounds);
    } else if (id == "NSR02" || id == "NSR03") {
      found.udf = true;
    } else if (id != "BEA01" && id != "TEA01" && id != "BOOT2" && id != "CDW02") {
      break;
    }
  }
  return true;
}

}  // namespace

std::unique_ptr<DriveTree> openImageTree(const std::string& imagePath, std::string& why,
                                         ImageReadFigures* figures) {
  int fd = ::open(imagePath.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    why = reason(errno);
    return nullptr;
  }
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    why = "not a disc image";
    ::close(fd);
    return nullptr;
  }
  std::uint64_t imageSize = static_cast<std::uint64_t>(st.st_size);
  std::uint64_t bytesRead = 0;
  Recognised found;
  std::vector<Node> nodes;
  bool ok = recognise(fd, imageSize, found, bytesRead, why);
  if (ok && !found.iso && !found.udf) {
    why = "not an ISO 9660 or UDF disc image";
    ok = false;
  } else if (ok && found.udf) {
    // A bridge disc whose UDF side is damaged may still be read through
    // its ISO 9660 side; the UDF reason is the one given if both fail.
    std::uint64_t before = bytesReadByProcess();
    ok = readUdfApart(imagePath, imageSize, nodes, why);
    std::uint64_t after = bytesReadByProcess();
    if (after > before) bytesRead += after - before;
    std::string isoWhy;
    if (!ok && found.iso && readIso(fd, imageSize, found.bounds, nodes, bytesRead, isoWhy))
      ok = true;
  } else if (ok) {
    ok = readIso(fd, imageSize, found.bounds, nodes, bytesRead, why);
  }
  ::close(fd);
  if (figures != nullptr) *figures = ImageReadFigures{imageSize, bytesRead, nodes.size()};
  if (!ok) return nullptr;
  return std::make_unique<ImageTree>(std::move(nodes));
}

}  // namespace platform
