#include "app/search_index_hook.h"

#include <string>

#include "app/control_tables.h"
#include "drives/dos_path.h"
#include "search/search_index.h"

namespace {

// How long to wait for a cdindex-find --update-index that is running.
constexpr int kLockWaitMillis = 30000;

}  // namespace

void addToSearchIndex(CheckOutput& output) {
  auto directory = drives::hostPath(kFileListDirectory);
  if (!directory) return;
  search::UpdateReport report;
  std::string why;
  if (!search::updateIndex(*directory, kLockWaitMillis, report, why)) {
    output.newLine();
    output.write("WARNING: search index not updated - " + why);
  }
}
