// UDF images through libcdio's libudf (read in a child process, see
// image_child.cpp).

#include <cdio/logging.h>
#include <cdio/udf.h>
#include <errno.h>
#include <fcntl.h>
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
#include "platform/image_parts.h"

namespace platform::image {

namespace {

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

bool readUdfTree(const std::string& imagePath, std::uint64_t imageSize, TreeBuilder& tree,
                 std::string& why) {
  cdio_log_set_handler(quietLog);
  udf_t* udf = udf_open(imagePath.c_str());
  if (udf == nullptr) {
    why = "damaged image: the UDF volume cannot be read";
    return false;
  }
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
    // The root's place is where its file entry says it stands.
    if (ok) seen.insert(open.levels.back().first->fe.tag.loc);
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
      if (!tree.add(parentNode, name, kind, index, why)) {
        ok = false;
        break;
      }
      tree[index].modified = udf_get_modification_time(d);
      if (kind == Kind::File) tree[index].size = size;
      if (kind != Kind::Directory) continue;
      std::uint64_t place = fid->icb.loc.lba;
      if (!seen.insert(place).second) {
        tree.setUnreadable(index, "damaged directory: it contains itself");
        continue;
      }
      if (size > imageSize) {
        tree.setUnreadable(index, "damaged directory: larger than the image");
        continue;
      }
      if (!directoryEntryFits(entry)) {
        tree.setUnreadable(index, "damaged directory: its file entry cannot be read");
        continue;
      }
      udf_dirent_t* inner = udf_opendir(d);
      if (inner == nullptr) {
        tree.setUnreadable(index, "damaged directory: its records cannot be read");
        continue;
      }
      open.levels.emplace_back(inner, index);
    }
  }
  udf_close(udf);
  return ok;
}

}  // namespace

bool readUdf(const std::string& imagePath, int, std::uint64_t imageSize, TreeBuilder& tree,
             std::string& why) {
  return readUdfTree(imagePath, imageSize, tree, why);
}

}  // namespace platform::image
