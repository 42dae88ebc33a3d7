// ISO 9660 images (with Joliet and Rock Ridge) through libarchive.

#include <archive.h>
#include <archive_entry.h>
#include <errno.h>
#include <fcntl.h>
#include <locale.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "platform/ascii.h"
#include "platform/cp437.h"
#include "platform/image_parts.h"

namespace platform::image {

namespace {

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
  return "damaged image: " +
         asDetail(text != nullptr && *text != '\0' ? text : "unreadable directory records");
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

}  // namespace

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

}  // namespace platform::image
