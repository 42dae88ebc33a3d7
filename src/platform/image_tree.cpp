#include "platform/image_tree.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string_view>

#include "platform/cp437.h"
#include "platform/image_parts.h"

namespace platform {

using image::Bound;
using image::Kind;
using image::kSector;
using image::Node;

namespace {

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
    std::uint64_t before = image::bytesReadByProcess();
    ok = image::readUdfApart(imagePath, imageSize, nodes, why);
    std::uint64_t after = image::bytesReadByProcess();
    if (after > before) bytesRead += after - before;
    std::string isoWhy;
    if (!ok && found.iso && image::readIso(fd, imageSize, found.bounds, nodes, bytesRead, isoWhy))
      ok = true;
  } else if (ok) {
    ok = image::readIso(fd, imageSize, found.bounds, nodes, bytesRead, why);
  }
  ::close(fd);
  if (figures != nullptr) *figures = ImageReadFigures{imageSize, bytesRead, nodes.size()};
  if (!ok) return nullptr;
  return std::make_unique<ImageTree>(std::move(nodes));
}

}  // namespace platform
