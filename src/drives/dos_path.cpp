#include "drives/dos_path.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <vector>

#include "drives/drive_mapping.h"
#include "platform/ascii.h"
#include "platform/cp437.h"
#include "platform/host_files.h"

namespace drives {

size_t DosPath::lastPart() const {
  size_t separator = text_.find_last_of("\\/:");
  return separator == std::string::npos ? 0 : separator + 1;
}

bool DosPath::hasExtension() const {
  return text_.find('.', lastPart()) != std::string::npos;
}

DosPath DosPath::withExtension(std::string_view extension) const {
  size_t dot = text_.rfind('.');
  std::string base = dot != std::string::npos && dot >= lastPart() ? text_.substr(0, dot) : text_;
  return DosPath(base.append(extension));
}

DosPath DosPath::upperCased() const {
  return DosPath(platform::asciiUpper(text_));
}

namespace {

bool isSeparator(char c) {
  return c == '\\' || c == '/';
}

bool isDirectory(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool exists(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

// The host name of the entry of dir that reads as component in code page
// 437: exactly if one does, else ignoring case.
std::optional<std::string> matchEntry(const std::string& dir, std::string_view component) {
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) return std::nullopt;
  std::optional<std::string> caseless;
  std::optional<std::string> exact;
  std::string converted;
  while (dirent* e = ::readdir(d)) {
    std::string_view name = e->d_name;
    if (name.size() < component.size()) continue;  // converting never lengthens
    converted.resize(name.size());
    converted.resize(platform::utf8ToCp437(name, converted.data()));
    if (converted == component) {
      exact = std::string(name);
      break;
    }
    if (!caseless && platform::equalIgnoringAsciiCase(converted, component))
      caseless = std::string(name);
  }
  ::closedir(d);
  return exact ? exact : caseless;
}

// Appends a component; "." (the working directory) gives way to it, so
// that a relative path stays relative.
void appendComponent(std::string& path, std::string_view name) {
  if (path.empty() || path == ".") {
    path.assign(name);
    return;
  }
  if (path.back() != '/') path.push_back('/');
  path.append(name);
}

}  // namespace

std::optional<std::string> driveRoot(char letter) {
  auto mapping = driveMapping(letter);
  if (!mapping || mapping->namesEachDisc()) return std::nullopt;
  auto target = resolveDrive(letter, 0);
  if (!target || target->root.empty() || !isDirectory(target->root)) return std::nullopt;
  return target->root;
}

std::optional<std::string> hostPath(std::string_view dosPath) {
  std::string result;
  std::size_t pos = 0;
  if (dosPath.size() >= 2 && dosPath[1] == ':' && platform::isAsciiLetter(dosPath[0])) {
    auto root = driveRoot(dosPath[0]);
    if (!root) return std::nullopt;
    result = *root;
    pos = 2;
  } else if (!dosPath.empty() && isSeparator(dosPath[0])) {
    result = "/";
  } else {
    result = ".";
  }
  std::vector<std::string_view> components;
  while (pos < dosPath.size()) {
    std::size_t end = pos;
    while (end < dosPath.size() && !isSeparator(dosPath[end])) ++end;
    if (end > pos) components.push_back(dosPath.substr(pos, end - pos));
    pos = end + 1;
  }
  // The path as written is the usual case and costs one look; only a path
  // that does not exist so is resolved component by component.
  std::string direct = result;
  for (std::string_view component : components) appendComponent(direct, component);
  if (exists(direct)) return direct;
  // Once a component names nothing, the rest cannot exist either and is
  // kept as given without looking further.
  bool resolving = true;
  for (std::string_view component : components) {
    std::string parent = result;
    appendComponent(result, component);
    if (resolving && component != "." && component != ".." && !exists(result)) {
      if (auto match = matchEntry(parent, component)) {
        result = std::move(parent);
        appendComponent(result, *match);
      } else {
        resolving = false;
      }
    }
  }
  return result;
}

}  // namespace drives

namespace drives {

bool dosPathExists(std::string_view dosPath) {
  auto host = hostPath(dosPath);
  return host && platform::pathExists(*host);
}

platform::Result<void> createDosDirectory(std::string_view dosPath) {
  auto host = hostPath(dosPath);
  if (!host) return platform::hostFailure(ENOENT);
  return platform::createDirectory(*host);
}

}  // namespace drives
