// UDF images through libcdio's libudf, read in a child process.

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

}  // namespace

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

}  // namespace platform::image
