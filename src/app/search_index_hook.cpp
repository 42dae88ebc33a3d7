/*
 * Finds the DISKINFO directory on the host and hands it to the search index, once before a file
 * list is written and once after. Both calls do nothing when the directory has no host path.
 */
#include "app/search_index_hook.h"

#include <string>

#include "drives/dos_path.h"
#include "layout/catalogue_layout.h"
#include "search/search_index.h"

namespace {

// How long to wait for a cdindex-find --update-index that is running.
constexpr int kLockWaitMillis = 30000;

}  // namespace

std::unique_ptr<search::PreparedList> prepareSearchIndexEntry(const std::string& fileListName) {
  auto directory = drives::hostPath(kFileListDirectory);
  if (!directory) return nullptr;
  return std::make_unique<search::PreparedList>(*directory, fileListName);
}

void addToSearchIndex(CheckOutput& output, search::PreparedList* prepared) {
  auto directory = drives::hostPath(kFileListDirectory);
  if (!directory) return;
  search::UpdateReport report;
  std::string why;
  // Waits up to 30 seconds for an update already running; a notice from a successful update gets a
  // line of its own.
  if (!search::updateIndex(*directory, kLockWaitMillis, report, why, prepared)) {
    output.newLine();
    output.write("WARNING: search index not updated - " + why);
  } else if (!report.notice.empty()) {
    output.newLine();
    output.write(report.notice);
  }
}
