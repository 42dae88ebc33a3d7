// open and create: the entry points that make a table.
#include "tables/engine/engine.h"

#include <algorithm>
#include <cerrno>
#include <memory>

#include "platform/ascii.h"
#include "platform/file_system.h"
#include "tables/engine/dbf_header.h"
#include "tables/engine/engine_error.h"
#include "tables/engine/memo_file.h"
#include "tables/engine/table_impl.h"

namespace engine {

namespace {

// Checks a create's field list and lays the fields out. 0 or an error number.
int layOutFields(const std::vector<FieldSpec>& specs, DbfHeader& header, std::string& bad) {
  unsigned offset = 1;
  bool memo = false;
  for (const FieldSpec& entry : specs) {
    if (entry.name.empty()) break;  // an entry without a name ends the list
    FieldInfo f;
    f.name = platform::asciiUpper(entry.name.substr(0, 10));
    f.type = platform::asciiUpper(entry.type);
    f.length = entry.length < 0 ? 0u : static_cast<unsigned>(entry.length);
    f.decimals = entry.decimals < 0 ? 0u : static_cast<unsigned>(entry.decimals);
    bad = f.name;
    switch (f.type) {
      case 'D':
        f.length = 8;
        f.decimals = 0;
        break;
      case 'L':
        f.length = 1;
        f.decimals = 0;
        break;
      case 'M':
        f.length = 10;
        f.decimals = 0;
        memo = true;
        break;
      case 'C':
        if (f.length < 1 || f.length > 254) return kErrFieldType;
        f.decimals = 0;
        break;
      case 'N':
      case 'F':
        if (f.length < 1 || f.length > 20 || (f.decimals > 0 && f.decimals + 2 > f.length))
          return kErrFieldType;
        break;
      default:
        return kErrFieldType;
    }
    for (const FieldInfo& other : header.fields)
      if (other.name == f.name) return kErrFieldType;
    if (header.fields.size() >= DbfHeader::kMaxFields) return kErrTooManyFields;
    f.offset = offset;
    offset += f.length;
    if (offset >= 65535) return kErrRecordLength;
    header.fields.push_back(f);
  }
  bad.clear();
  if (header.fields.empty()) return kErrFieldType;
  header.recordLength = static_cast<uint16_t>(offset);
  header.version = memo ? 0xF5 : 0x03;
  return 0;
}

}  // namespace

Status open(const std::string& path, const OpenOptions& options, std::unique_ptr<Table>& table) {
  table.reset();
  if (!options.files->exists(path))
    return Status(Status::Kind::kNotFound, kErrOpen, Part::kTable, path, ENOENT, "");
  auto opened = std::make_unique<TableImpl>(options, path);
  if (Status status = opened->openFiles(options.openIndex); !status.ok()) return status;
  table = std::move(opened);
  return {};
}

Status create(const std::string& path, const std::vector<FieldSpec>& fields,
              const std::vector<TagSpec>* tags, const OpenOptions& options,
              std::unique_ptr<Table>& table) {
  table.reset();
  DbfHeader header;
  std::string badField;
  if (int r = layOutFields(fields, header, badField); r != 0)
    // A bad field type or width names the field.
    return errorStatus(r, Part::kTable, path, r == kErrFieldType ? badField : "");
  auto made = std::make_unique<TableImpl>(options, path);
  const std::string memoPath = made->companionPath(".FPT");
  bool memo = header.version == 0xF5;
  if (memo && memoPath.empty())  // no place for the memo file
    return Status(Status::Kind::kIoError, kErrCreate, Part::kTable, path, ENOENT, "");
  platform::FileSystem& files = *options.files;
  if (!options.replaceExisting) {
    if (files.exists(path))
      return Status(Status::Kind::kIoError, kErrCreate, Part::kTable, path, EEXIST, "");
    if (memo && files.exists(memoPath))
      return Status(Status::Kind::kIoError, kErrCreate, Part::kMemo, memoPath, EEXIST, "");
  }
  platform::LocalDate d = platform::today();
  std::string bytes = buildHeader(header, d.year, d.month, d.day);
  bytes.push_back('\x1A');
  {
    auto file = files.open(path, platform::File::Mode::kCreateTruncate);
    if (!file || !(*file)->writeAt(0, bytes.data(), bytes.size()))
      return errorStatus(kErrCreate, Part::kTable, path);
  }
  if (memo) {
    MemoFile fpt;
    if (fpt.create(files, memoPath, options.memoBlockSize) != 0)
      return errorStatus(kErrCreate, Part::kMemo, memoPath);
  }
  if (Status status = made->openFiles(false); !status.ok()) return status;
  if (tags && !tags->empty())
    if (Status status = made->createIndex(*tags); !status.ok()) return status;
  table = std::move(made);
  return {};
}

}  // namespace engine
