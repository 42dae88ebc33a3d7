#pragma once
// A file list and its folders table read back for tests, by the rules of
// app/file_list_layout.h: each file with its whole name and whole path.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/file_list_layout.h"
#include "drives/dos_path.h"
#include "tables/engine/engine.h"

namespace file_list_reading {

struct Folder {
  std::uint64_t parent = 0;
  std::string name;                                                    // whole, UTF-8
  std::string files, directories, bytes, modified, partial, listHash;  // as stored, trimmed
  std::string path;  // whole, from the root: "/" or "/DOCS/Émile/"
};

struct File {
  std::string fileName, path, size, date;  // the suite's four, as stored
  std::string name;                        // NAME as stored
  std::string folder, bytes, modified;     // as stored, trimmed
  std::string wholeName;                   // NAME, or FILENAME read back
  std::string wholePath;                   // the folder's path, "?" when unknown
};

struct FileList {
  std::vector<std::string> fields;  // "NAME TYPE LENGTH" of each
  std::vector<File> files;
  std::vector<Folder> folders;  // record n at n - 1
  bool foldersRead = false;
};

inline std::string trimmed(std::string text) {
  text.erase(0, std::min(text.size(), text.find_first_not_of(' ')));
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

// Every record of a table as raw field texts by name (memos: their text).
inline std::vector<std::map<std::string, std::string>> rawRecords(
    const std::string& hostPath, std::vector<std::string>* fields = nullptr) {
  std::vector<std::map<std::string, std::string>> rows;
  std::unique_ptr<engine::Table> t;
  if (!engine::open(hostPath, {}, t).ok()) return rows;
  for (int i = 0; fields != nullptr && i < t->fieldCount(); ++i) {
    engine::Field* f = t->field(i);
    fields->push_back(f->name() + " " + f->type() + " " + std::to_string(f->length()));
  }
  for (engine::Status s = t->top(); s.ok() && !t->eof(); s = t->skip(1)) {
    auto& row = rows.emplace_back();
    for (int i = 0; i < t->fieldCount(); ++i) {
      engine::Field* f = t->field(i);
      std::string* memo = nullptr;
      if (f->isMemo() && !f->memoText(memo).ok()) memo = nullptr;
      row[f->name()] = f->isMemo() ? (memo ? *memo : "") : std::string(f->ptr(), f->length());
    }
  }
  (void)t->close();
  return rows;
}

// The list at hostPath (".../DISKINFO/CD000042.DBF") with its folders table.
inline FileList readFileList(const std::string& hostPath) {
  FileList list;
  std::size_t slash = hostPath.rfind('/');
  std::string folders =
      hostPath.substr(0, slash + 1) + kFoldersDirectory + "/" + hostPath.substr(slash + 1);
  for (auto& row : rawRecords(folders)) {
    Folder& f = list.folders.emplace_back();
    f.parent = std::stoull("0" + trimmed(row[kParentField]));
    f.name = row[kFolderNameField];
    f.files = trimmed(row[kFilesField]);
    f.directories = trimmed(row[kDirectoriesField]);
    f.bytes = trimmed(row[kFolderBytesField]);
    f.modified = trimmed(row[kFolderModifiedField]);
    f.partial = trimmed(row[kPartialField]);
    f.listHash = trimmed(row[kListHashField]);
    f.path = f.parent == 0                         ? "/"
             : f.parent <= list.folders.size() - 1 ? list.folders[f.parent - 1].path + f.name + "/"
                                                   : "?";
  }
  list.foldersRead = !list.folders.empty() && list.folders[0].listHash == fileListStamp(hostPath);
  for (auto& row : rawRecords(hostPath, &list.fields)) {
    File& f = list.files.emplace_back();
    f.fileName = row[kFileNameField];
    f.path = row[kPathField];
    f.size = row[kSizeField];
    f.date = row[kDateField];
    f.name = row[kWholeNameField];
    f.folder = trimmed(row[kFolderField]);
    f.bytes = trimmed(row[kBytesField]);
    f.modified = trimmed(row[kModifiedField]);
    f.wholeName = f.name.empty() ? fileNameReadBack(f.fileName) : f.name;
    std::uint64_t folder = f.folder.empty() ? 0 : std::stoull(f.folder);
    f.wholePath = list.foldersRead && folder >= 1 && folder <= list.folders.size()
                      ? list.folders[folder - 1].path
                      : "?";
  }
  return list;
}

}  // namespace file_list_reading
