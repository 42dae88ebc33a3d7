/*
 * Builds the folders table in a single pass of a depth-first walk. enter appends a folder's record
 * with zero totals and pushes an Open entry onto a stack. file, partial and notEntered add to the
 * top entry, and leave pops it, writes its totals back into its record and adds them to its
 * parent. finish pops the folders still open, stamps record 1 and closes the table. Calls must
 * follow the walk's order: enter a folder, then give its contents, then leave it.
 */
#include "app/folder_table.h"

#include "errors/message_error.h"
#include "layout/file_list_layout.h"
#include "tables/table_context.h"

FolderTableWriter::FolderTableWriter(const std::string& path) : table_(path, tableContext()) {
  table_.addField(kParentField, 'N', static_cast<int>(kFolderWidth));
  table_.addField(kFolderNameField, 'M', 0);
  table_.addField(kFilesField, 'N', static_cast<int>(kCountWidth));
  table_.addField(kDirectoriesField, 'N', static_cast<int>(kCountWidth));
  table_.addField(kFolderBytesField, 'N', static_cast<int>(kBytesWidth));
  table_.addField(kFolderModifiedField, 'N', static_cast<int>(kModifiedWidth));
  table_.addField(kPartialField, 'L', 0);
  table_.addField(kListHashField, 'C', static_cast<int>(kListHashWidth));
  TableOptions writing;
  writing.memoBlockSize = kListMemoBlockSize;
  table_.create(writing);
}

std::uint64_t FolderTableWriter::append(std::string_view hostName, std::int64_t modified,
                                        bool partial) {
  // The check comes before startAppend, so a folder over the limit writes nothing.
  if (records_ >= kMostFolders)
    throw MessageError("the disc holds more than " + std::to_string(kMostFolders) + " folders");
  table_.startAppend();
  // The PARENT is the folder open when this one is appended. For the root it is 0, since nothing
  // is open yet.
  table_.field(kParentField).store(rightAligned(current(), kFolderWidth));
  if (!hostName.empty()) table_.memo(kFolderNameField).assign(wholeNameOf(hostName));
  // Entered folders get their real totals from leave. A folder that was not entered keeps these
  // zeros.
  std::string zero = rightAligned(std::uint64_t{0}, kCountWidth);
  table_.field(kFilesField).store(zero);
  table_.field(kDirectoriesField).store(zero);
  table_.field(kFolderBytesField).store(rightAligned(std::uint64_t{0}, kBytesWidth));
  table_.field(kFolderModifiedField).store(modifiedText(modified));
  table_.field(kPartialField).store(partial ? "T" : "F");
  table_.append();
  // Record numbers count from 1. The root's record is 1, which is the FOLDER its files carry.
  return ++records_;
}

std::uint64_t FolderTableWriter::enter(std::string_view hostName, std::int64_t modified) {
  std::uint64_t record = append(hostName, modified, false);
  open_.push_back(Open{record});
  return record;
}

void FolderTableWriter::partial() {
  if (!open_.empty()) open_.back().partial = true;
}

void FolderTableWriter::file(std::uint64_t size) {
  if (open_.empty()) return;
  ++open_.back().files;
  open_.back().bytes += size;
}

void FolderTableWriter::notEntered(std::string_view hostName, std::int64_t modified) {
  append(hostName, modified, true);
  // A folder that was not entered is counted by its parent but never pushed, so no leave follows
  // it.
  if (!open_.empty()) ++open_.back().directories;
}

void FolderTableWriter::leave() {
  if (open_.empty()) return;
  Open done = open_.back();
  open_.pop_back();
  // go returns to the folder's own record, which can lie well before the table's end.
  table_.go(static_cast<long>(done.record));
  table_.field(kFilesField).store(rightAligned(done.files, kCountWidth));
  table_.field(kDirectoriesField).store(rightAligned(done.directories, kCountWidth));
  table_.field(kFolderBytesField).store(rightAligned(done.bytes, kBytesWidth));
  if (done.partial) table_.field(kPartialField).store("T");
  // Written when the table next moves (the next folder's append, or the
  // close): a flush here would sync the files once per folder.
  if (open_.empty()) return;
  Open& parent = open_.back();
  parent.files += done.files;
  // The +1 counts the folder just left. A child with 2 directories below it adds 3 to its parent.
  parent.directories += done.directories + 1;
  parent.bytes += done.bytes;
}

void FolderTableWriter::finish(const std::string& stamp) {
  while (!open_.empty()) leave();
  // With no records there is no root record to hold the stamp.
  if (records_ > 0) {
    table_.go(1);
    table_.field(kListHashField).store(stamp);
    table_.flush();
  }
  table_.close();
}
