#include "search/entry_columns.h"

#include "drives/drive_tree.h"
#include "layout/file_list_layout.h"

namespace search {

namespace {

void cut(std::string& out, std::size_t width) {
  if (out.size() > width) out.resize(width);
  while (!out.empty() && out.back() == ' ') out.pop_back();
}

}  // namespace

void suiteFileName(std::string& out, std::string_view wholeName) {
  out = drives::dosEntryName(wholeName);
  if (out.find('.') == std::string::npos) out += '.';
  cut(out, kFileNameWidth);
}

void suitePath(std::string& out, std::string_view wholePath) {
  out.assign(1, '\\');
  while (!wholePath.empty() && out.size() <= kPathWidth) {
    std::size_t slash = wholePath.find('/');
    std::string_view part = wholePath.substr(0, slash);
    if (!part.empty()) {
      out += drives::dosEntryName(part);
      out += '\\';
    }
    if (slash == std::string_view::npos) break;
    wholePath.remove_prefix(slash + 1);
  }
  cut(out, kPathWidth);
}

void suiteSize(std::string& out, std::optional<std::uint64_t> bytes) {
  out = bytes ? rightAligned(*bytes, kSizeWidth) : std::string(kSizeWidth, '*');
  cut(out, kSizeWidth);
}

}  // namespace search
