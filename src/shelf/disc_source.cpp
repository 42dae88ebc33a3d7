/*
 * Turns a host path into a loaded disc. It resolves the path to a drive target and refuses one
 * whose root holds the working directory. It then opens the target's tree, through the caller's
 * wrapper when one is given, and lists its root under the fixed drive letter. Every failure
 * becomes a PathError naming the path, with control bytes shown as glyphs.
 */
#include "shelf/disc_source.h"

#include <climits>
#include <cstdlib>
#include <utility>

#include "drives/drive_tree.h"
#include "drives/volume_label.h"
#include "errors/message_error.h"
#include "platform/cp437.h"

namespace {

std::string realPath(const std::string& path) {
  char resolved[PATH_MAX];
  // A path that cannot be resolved gives "", which holdsCatalogue treats as not holding the
  // catalogue.
  if (::realpath(path.c_str(), resolved) == nullptr) return "";
  return resolved;
}

// The catalogue (the working directory) at or below the directory: its walk
// would read the lists being written.
bool holdsCatalogue(const std::string& directory) {
  std::string root = realPath(directory);
  std::string here = realPath(".");
  if (root.empty() || here.empty()) return false;
  // Everything lies below "/", and root + "/" would give "//", which matches no path.
  if (root == "/") return true;
  // The added slash keeps root /srv/cd from matching a working directory of /srv/cdrom.
  return here == root || here.starts_with(root + "/");
}

}  // namespace

std::string shownPath(const std::string& path) {
  return platform::controlsAsGlyphs(path);
}

DiscOrigin PathDisc::origin() const {
  // The target is copied into the lambda, so the origin can still read the volume after this
  // PathDisc is gone.
  drives::DriveTarget where = target;
  return DiscOrigin{kPathDriveLetter, [where] { return drives::targetVolume(where); }};
}

PathDisc openPathDisc(const std::string& path, const TreeWrapper& wrap) {
  auto target = drives::resolvePath(path);
  if (!target) throw PathError(shownPath(target.why()));
  PathDisc opened;
  opened.target = *target;
  if (!opened.target.root.empty() && holdsCatalogue(opened.target.root))
    throw PathError(shownPath(path) + " holds this catalogue (the working directory)");
  auto tree = drives::openTarget(opened.target);
  if (!tree) throw PathError(shownPath(tree.why()));
  opened.disc.tree = wrap ? wrap(tree.take()) : tree.take();
  std::string pattern = std::string(1, kPathDriveLetter) + ":\\*.*";
  try {
    listRoot(*opened.disc.tree, pattern, opened.disc.rootListing);
  } catch (const MessageError& error) {
    // "Cannot find A:\*.* (why)": the path instead of the drive.
    std::string text = error.text();
    std::string prefix = "Cannot find " + pattern + " (";
    // Only the reason inside the parentheses is kept: "Cannot find A:\*.* (no such file)" gives
    // "no such file". Any other text is kept whole.
    std::string why = text.starts_with(prefix) && text.ends_with(")")
                          ? text.substr(prefix.size(), text.size() - prefix.size() - 1)
                          : text;
    throw PathError(shownPath(path) + " cannot be read: " + why);
  }
  if (opened.disc.rootListing.empty()) throw PathError(shownPath(path) + " is empty");
  return opened;
}
