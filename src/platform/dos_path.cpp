/*
 * Maps a backslash-separated path onto the host one component at a time. Each component keeps its
 * exact name when that exists, and otherwise takes a directory entry that matches it ignoring
 * case.
 */
#include "platform/dos_path.h"

#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>

namespace platform {

namespace {

bool exists(const std::string& path) {
  struct stat st;
  // lstat, so a link counts as existing even when what it points to does not.
  return ::lstat(path.c_str(), &st) == 0;
}

// An entry of dir whose name equals component ignoring case, if any.
std::optional<std::string> matchIgnoringCase(const std::string& dir, const std::string& component) {
  // An empty dir means a relative path's first component, looked up in the current directory; the
  // first match in readdir's order wins.
  DIR* d = ::opendir(dir.empty() ? "." : dir.c_str());
  if (d == nullptr) return std::nullopt;
  std::optional<std::string> found;
  while (dirent* e = ::readdir(d)) {
    if (::strcasecmp(e->d_name, component.c_str()) == 0) {
      found = e->d_name;
      break;
    }
  }
  ::closedir(d);
  return found;
}

}  // namespace

std::optional<std::string> hostPath(std::string_view dosPath) {
  std::string result;
  size_t pos = 0;
  // A leading backslash makes the path absolute under /.
  if (!dosPath.empty() && dosPath[0] == '\\') {
    result = "/";
    pos = 1;
  }
  // Using <= lets the last component, which has no backslash after it, be taken: for A\B pos goes
  // 0, 2, then 4, and the loop ends. Empty components from doubled or trailing backslashes are
  // dropped.
  while (pos <= dosPath.size()) {
    size_t end = dosPath.find('\\', pos);
    if (end == std::string_view::npos) end = dosPath.size();
    std::string component(dosPath.substr(pos, end - pos));
    pos = end + 1;
    if (component.empty()) continue;
    std::string dir = result;
    std::string candidate = dir.empty() ? component : (dir == "/" ? "/" : dir + "/") + component;
    if (!exists(candidate)) {
      // With no match the name is kept as given, so a file yet to be created still gets a path.
      if (auto m = matchIgnoringCase(dir, component)) {
        candidate = dir.empty() ? *m : (dir == "/" ? "/" : dir + "/") + *m;
      }
    }
    result = candidate;
  }
  return result;
}

}  // namespace platform
