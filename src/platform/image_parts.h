#pragma once
// The inside of the disc-image reader, shared by its files and included by
// nothing else: the tree in memory with the checks that keep it bounded
// (this header), the ISO 9660 reader over libarchive (image_iso.cpp), the
// UDF reader over libudf in a child process (image_udf.cpp), and the drive
// tree over the result with the recognition of the file system
// (image_tree.cpp).

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/cp437.h"
#include "platform/errno_reason.h"
#include "platform/image_tree.h"

namespace platform::image {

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

inline std::string latin1ToUtf8(std::string_view text) {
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

// A both-endian 32-bit field of a volume descriptor that is given to
// libarchive with a smaller value than the image holds (see recognise).
struct Bound {
  std::uint64_t offset;
  std::uint32_t value;
};

// Reads an ISO 9660 image in one pass from its start; the bounds are
// applied to the volume descriptors as they are read.
bool readIso(int fd, std::uint64_t imageSize, const std::vector<Bound>& bounds,
             std::vector<Node>& nodes, std::uint64_t& bytesRead, std::string& why);

// The bytes this process has read so far (libudf reads the image itself).
std::uint64_t bytesReadByProcess();

// Reads the UDF tree in a child process; false, with why, when the image
// could not be read or the reader failed.
bool readUdfApart(const std::string& imagePath, std::uint64_t imageSize, std::vector<Node>& nodes,
                  std::string& why);

}  // namespace platform::image
