#include "app/search_index_hook.h"

#include <string>

#include "app/control_tables.h"
#include "drives/dos_path.h"
#include "search/search_index.h"
#include "ui/screen.h"

namespace {

// How long to wait for a cdindex-find --update-index that is running.
constexpr int kLockWaitMillis = 30000;

void warnLine(const std::string& text) {
  currentScreen->newLine(1);
  currentScreen->write(text.c_str(), text.size());
}

}  // namespace

void addToSearchIndex() {
  auto directory = drives::hostPath(kFileListDirectory);
  if (!directory) return;
  search::UpdateReport report;
  std::string why;
  if (!search::updateIndex(*directory, kLockWaitMillis, report, why))
    warnLine("WARNING: search index not updated - " + why);
}
