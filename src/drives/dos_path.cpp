#include "drives/dos_path.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <vector>

#include "platform/ascii.h"
#include "platform/cp437.h"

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

// Decodes the mount table's octal escapes (\040 for a blank, \134 for a
// backslash, ...); anything else stays as written.
std::string decodeMountField(std::string_view field) {
  std::string result;
  result.reserve(field.size());
  for (std::size_t i = 0; i < field.size(); ++i) {
    if (field[i] == '\\' && field.size() - i >= 4) {
      auto isOctal = [](char c) { return c >= '0' && c <= '7'; };
      if (isOctal(field[i + 1]) && isOctal(field[i + 2]) && isOctal(field[i + 3])) {
        int value = (field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 + (field[i + 3] - '0');
        if (value < 256) {
          result.push_back(static_cast<char>(value));
          i += 3;
          continue;
        }
      }
    }
    result.push_back(field[i]);
  }
  return result;
}

// The first two blank-separated fields of a mount table line.
bool splitMountLine(const std::string& line, std::string& source, std::string& mountPoint) {
  auto skipBlanks = [&](std::size_t p) {
    while (p < line.size() && (line[p] == ' ' || line[p] == '\t')) ++p;
    return p;
  };
  auto fieldEnd = [&](std::size_t p) {
    while (p < line.size() && line[p] != ' ' && line[p] != '\t') ++p;
    return p;
  };
  std::size_t start = skipBlanks(0);
  std::size_t end = fieldEnd(start);
  if (start == end) return false;
  source = decodeMountField(std::string_view(line).substr(start, end - start));
  start = skipBlanks(end);
  end = fieldEnd(start);
  if (start == end) return false;
  mountPoint = decodeMountField(std::string_view(line).substr(start, end - start));
  return true;
}

bool isBlockDevice(const std::string& path, dev_t& device) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0 || !S_ISBLK(st.st_mode)) return false;
  device = st.st_rdev;
  return true;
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

// Where the device is mounted now: the last entry of the mount table naming
// it, by name or by device number, since a later mount covers an earlier one.
std::optional<std::string> mountPointOf(const std::string& device) {
  const char* tableName = std::getenv("CDINDEX_MOUNTS");
  std::ifstream table(tableName != nullptr && *tableName != '\0' ? tableName : "/proc/self/mounts");
  if (!table) return std::nullopt;
  dev_t wanted = 0;
  bool wantedIsDevice = isBlockDevice(device, wanted);
  std::optional<std::string> found;
  std::string line, source, mountPoint;
  while (std::getline(table, line)) {
    if (!splitMountLine(line, source, mountPoint)) continue;
    dev_t other;
    if (source == device || (wantedIsDevice && isBlockDevice(source, other) && other == wanted)) {
      found = mountPoint;
    }
  }
  return found;
}

std::optional<std::string> driveRoot(char letter) {
  if (!platform::isAsciiLetter(letter)) return std::nullopt;
  std::string variable = "CDINDEX_DRIVE_";
  variable.push_back(platform::asciiUpper(letter));
  const char* value = std::getenv(variable.c_str());
  if (value == nullptr || *value == '\0') return std::nullopt;
  std::string root = value;
  if (isDirectory(root)) return root;
  // Not a directory: a device standing for the drive, found where it is
  // mounted now. A missing directory finds no mount and so no drive.
  auto mountPoint = mountPointOf(root);
  if (mountPoint && isDirectory(*mountPoint)) return mountPoint;
  return std::nullopt;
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
