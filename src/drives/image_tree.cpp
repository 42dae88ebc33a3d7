#include "drives/image_tree.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string_view>

#include "drives/image_parts.h"
#include "platform/cp437.h"

namespace drives {

using image::Kind;
using image::kSector;
using image::Node;

namespace {

class ImageTree : public DriveTree {
 public:
  explicit ImageTree(image::TreeBuilder::Tree tree) : tree_(std::move(tree)), path_{0} {}

  platform::Result<void> list(std::vector<DriveEntry>& entries) override {
    entries.clear();
    std::uint32_t at = path_.back();
    const Node& directory = tree_.nodes[at];
    entries.reserve(directory.childCount);
    for (std::uint32_t c = 0; c < directory.childCount; ++c) {
      const Node& node = tree_.nodes[tree_.children[directory.firstChild + c]];
      std::string_view name = nameOf(node);
      if (name.empty() || name[0] == '.') continue;
      if (node.kind != Kind::File && node.kind != Kind::Directory) continue;
      bool isDirectory = node.kind == Kind::Directory;
      entries.push_back(DriveEntry{dosEntryName(name), std::string(name),
                                   isDirectory ? 0 : node.size, node.modified, isDirectory, true});
    }
    // A directory whose records could not all be read lists what was read.
    auto unreadable = tree_.unreadable.find(at);
    if (unreadable == tree_.unreadable.end()) return {};
    return platform::failure(unreadable->second);
  }

  platform::Result<void> enter(const DriveEntry& directory) override {
    const Node& here = tree_.nodes[path_.back()];
    // The walk enters a directory's subdirectories in their order: the
    // search starts after the one entered last, so a directory of many
    // subdirectories costs no more than listing it.
    std::uint32_t count = here.childCount;
    std::uint32_t start = cursor_.back() < count ? cursor_.back() : 0;
    for (std::uint32_t n = 0; n < count; ++n) {
      std::uint32_t c = (start + n) % count;
      std::uint32_t i = tree_.children[here.firstChild + c];
      const Node& node = tree_.nodes[i];
      std::string_view name = nameOf(node);
      if (node.kind == Kind::Directory && name == directory.hostName && !name.empty() &&
          name[0] != '.') {
        cursor_.back() = c + 1;
        path_.push_back(i);
        cursor_.push_back(0);
        return {};
      }
    }
    return platform::failure("not a directory of this one");
  }

  void leave() override {
    if (path_.size() > 1) {
      path_.pop_back();
      cursor_.pop_back();
    }
  }

 private:
  std::string_view nameOf(const Node& node) const {
    return tree_.names.get(node.nameAt, node.nameLength);
  }

  image::TreeBuilder::Tree tree_;
  std::vector<std::uint32_t> path_;       // the root, then each directory entered
  std::vector<std::uint32_t> cursor_{0};  // each level's place after its last entered child
};

}  // namespace

platform::Result<std::unique_ptr<DriveTree>> openImageTree(const std::string& imagePath,
                                                           ImageReadFigures* figures) {
  int fd = ::open(imagePath.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return platform::hostFailure(errno);
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return platform::failure("not a disc image");
  }
  std::uint64_t imageSize = static_cast<std::uint64_t>(st.st_size);
  std::uint64_t bytesRead = 0;
  image::Recognised found;
  image::TreeBuilder tree(imageSize);
  // The readers below tell why in words only: a damaged image is not the
  // host's failure.
  std::string why;
  int hostError = 0;
  bool ok = true;
  if (platform::Result<void> recognised = image::recognise(fd, found, bytesRead); !recognised) {
    why = recognised.why();
    hostError = recognised.error();
    ok = false;
  }
  if (ok && !found.iso && !found.udf) {
    why = "not an ISO 9660 or UDF disc image";
    ok = false;
  } else if (ok && found.udf) {
    // A bridge disc whose UDF side is damaged may still be read through
    // its ISO 9660 side; the UDF reason is the one given if both fail.
    ok = image::readApart(image::readUdf, "UDF", imagePath, fd, imageSize, tree, bytesRead, why);
    if (!ok && found.iso && why != "stopped") {
      image::TreeBuilder isoTree(imageSize);
      std::string isoWhy;
      if (image::readApart(image::readIso, "ISO 9660", imagePath, fd, imageSize, isoTree, bytesRead,
                           isoWhy)) {
        tree = std::move(isoTree);
        ok = true;
      }
    }
  } else if (ok) {
    ok = image::readApart(image::readIso, "ISO 9660", imagePath, fd, imageSize, tree, bytesRead,
                          why);
  }
  ::close(fd);
  if (figures != nullptr) *figures = ImageReadFigures{imageSize, bytesRead, ok ? tree.size() : 0};
  if (!ok) return platform::failure(why, hostError);
  return std::unique_ptr<DriveTree>(std::make_unique<ImageTree>(tree.take()));
}

}  // namespace drives
