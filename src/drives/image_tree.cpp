#include "drives/image_tree.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string_view>

#include "drives/image_listing.h"
#include "drives/image_parts.h"
#include "platform/cp437.h"

namespace drives {

using image::Kind;

namespace {

// Only files and directories are listed; "." and ".." are no entries.
bool listed(const image::ImageListing::Entry& entry) {
  return (entry.kind == Kind::File || entry.kind == Kind::Directory) && !entry.name.empty() &&
         entry.name != "." && entry.name != "..";
}

class ImageTree : public DriveTree {
 public:
  explicit ImageTree(image::ImageListing listing) : listing_(std::move(listing)) {
    path_.push_back({0, listing_.start(0)});
  }

  platform::Result<void> list(std::vector<DriveEntry>& entries) override {
    ListingPlace whole;
    return listPart(entries, SIZE_MAX, whole);
  }

  platform::Result<void> listPart(std::vector<DriveEntry>& entries, std::size_t most,
                                  ListingPlace& place) override {
    entries.clear();
    if (place.done) return {};
    std::uint32_t directory = path_.back().directory;
    bool first = place.index == 0;
    image::ImageListing::Cursor cursor = first ? listing_.start(directory) : cursorOf(place);
    entries.reserve(std::min<std::size_t>(most, listing_.count(directory) - cursor.index));
    image::ImageListing::Entry entry;
    while (entries.size() < most && listing_.next(directory, cursor, entry)) {
      if (!listed(entry)) continue;
      bool isDirectory = entry.kind == Kind::Directory;
      entries.push_back(DriveEntry{dosEntryName(entry.name), std::string(entry.name),
                                   isDirectory ? 0 : entry.size, entry.modified, isDirectory,
                                   true});
    }
    place.done = cursor.index == listing_.count(directory);
    place.at = cursor.at;
    place.index = cursor.index;
    place.directories = cursor.directories;
    place.time = cursor.modified;
    // A directory whose records could not all be read lists what was read.
    std::string_view why = listing_.why(directory);
    if (!first || why.empty()) return {};
    return platform::failure(std::string(why));
  }

  platform::Result<void> enter(const DriveEntry& directory) override {
    // The walk enters a directory's subdirectories in their order: the
    // search starts after the one entered last, so a directory of many
    // subdirectories costs no more than listing it.
    Level& here = path_.back();
    std::uint32_t count = listing_.count(here.directory);
    image::ImageListing::Cursor cursor = here.searched;
    image::ImageListing::Entry entry;
    for (std::uint32_t n = 0; n < count; ++n) {
      if (!listing_.next(here.directory, cursor, entry)) {
        cursor = listing_.start(here.directory);
        listing_.next(here.directory, cursor, entry);
      }
      if (entry.kind == Kind::Directory && listed(entry) && entry.name == directory.hostName) {
        here.searched = cursor;
        path_.push_back({entry.directory, listing_.start(entry.directory)});
        return {};
      }
    }
    return platform::failure("not a directory of this one");
  }

  void leave() override {
    if (path_.size() > 1) path_.pop_back();
  }

  std::int64_t rootModified() const override { return listing_.rootModified(); }

 private:
  static image::ImageListing::Cursor cursorOf(const ListingPlace& place) {
    image::ImageListing::Cursor cursor;
    cursor.at = static_cast<std::uint32_t>(place.at);
    cursor.index = static_cast<std::uint32_t>(place.index);
    cursor.directories = static_cast<std::uint32_t>(place.directories);
    cursor.modified = place.time;
    return cursor;
  }

  struct Level {
    std::uint32_t directory;
    image::ImageListing::Cursor searched;  // after the subdirectory entered last
  };
  image::ImageListing listing_;
  std::vector<Level> path_;  // the root, then each directory entered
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
  auto listing = std::make_unique<image::ImageListing>(imageSize);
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
    ok =
        image::readApart(image::readUdf, "UDF", imagePath, fd, imageSize, *listing, bytesRead, why);
    if (!ok && found.iso && why != "stopped") {
      auto isoListing = std::make_unique<image::ImageListing>(imageSize);
      std::string isoWhy;
      if (image::readApart(image::readIso, "ISO 9660", imagePath, fd, imageSize, *isoListing,
                           bytesRead, isoWhy)) {
        listing = std::move(isoListing);
        ok = true;
      }
    }
  } else if (ok) {
    ok = image::readApart(image::readIso, "ISO 9660", imagePath, fd, imageSize, *listing, bytesRead,
                          why);
  }
  ::close(fd);
  if (figures != nullptr)
    *figures = ImageReadFigures{imageSize, bytesRead, ok ? listing->entries() + 1 : 0};
  if (!ok) return platform::failure(why, hostError);
  return std::unique_ptr<DriveTree>(std::make_unique<ImageTree>(std::move(*listing)));
}

}  // namespace drives
