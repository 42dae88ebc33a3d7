// open, create and close: the entry points that make and end a table.
#include "tables/engine/engine.h"

#include <algorithm>
#include <cerrno>
#include <memory>

#include "drives/dos_path.h"
#include "platform/file.h"
#include "platform/host_files.h"
#include "tables/engine/dbf_header.h"
#include "tables/engine/engine_error.h"
#include "tables/engine/memo_file.h"
#include "tables/engine/table_impl.h"

namespace engine {

namespace {

// Upper case, with ".DBF" when the last part of the path has no extension.
std::string normaliseName(std::string_view name) {
  drives::DosPath dos = drives::DosPath(name).upperCased();
  return dos.hasExtension() ? dos.text() : dos.withExtension(".DBF").text();
}

Table* registered(Context& ctx, std::unique_ptr<TableImpl> table) {
  ctx.openTables.push_back(table.get());
  return table.release();
}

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

Table* open(Context& ctx, std::string_view name, const OpenOptions& options) {
  Status ignored;
  return open(ctx, name, options, ignored);
}

Table* open(Context& ctx, std::string_view name, const OpenOptions& options, Status& status) {
  status = Status();
  std::string dos = normaliseName(name);
  auto host = drives::hostPath(dos);
  if (!host || !platform::pathExists(*host)) {
    raiseError(ctx, status, Status(Status::Kind::kNotFound, kErrOpen, dos, ENOENT, ""));
    return nullptr;
  }
  auto table = std::make_unique<TableImpl>(ctx, options, dos, *host);
  if (table->openFiles(options.openIndex) != 0) {
    status = table->status();
    table->closeFiles();
    return nullptr;
  }
  return registered(ctx, std::move(table));
}

Table* create(Context& ctx, std::string_view name, const std::vector<FieldSpec>& fields,
              const std::vector<TagSpec>* tags, const OpenOptions& options) {
  Status ignored;
  return create(ctx, name, fields, tags, options, ignored);
}

Table* create(Context& ctx, std::string_view name, const std::vector<FieldSpec>& fields,
              const std::vector<TagSpec>* tags, const OpenOptions& options, Status& status) {
  status = Status();
  std::string dos = normaliseName(name);
  DbfHeader header;
  std::string badField;
  if (int r = layOutFields(fields, header, badField); r != 0) {
    // A bad field type or width names the field.
    raiseError(ctx, status, errorStatus(r, dos, r == kErrFieldType ? badField : ""));
    return nullptr;
  }
  auto host = drives::hostPath(dos);
  std::string fptDos = drives::DosPath(dos).withExtension(".FPT").text();
  auto fptHost = drives::hostPath(fptDos);
  bool memo = header.version == 0xF5;
  if (!host || (memo && !fptHost)) {  // a directory of the path is not there
    raiseError(ctx, status, Status(Status::Kind::kIoError, kErrCreate, dos, ENOENT, ""));
    return nullptr;
  }
  if (ctx.safety && (platform::pathExists(*host) || (memo && platform::pathExists(*fptHost)))) {
    raiseError(ctx, status, Status(Status::Kind::kIoError, kErrCreate, dos, EEXIST, ""));
    return nullptr;
  }
  platform::LocalDate d = platform::today();
  std::string bytes = buildHeader(header, d.year, d.month, d.day);
  bytes.push_back('\x1A');
  {
    platform::File file;
    if (!file.open(*host, platform::File::Mode::kCreateTruncate) ||
        !file.writeAt(0, bytes.data(), bytes.size())) {
      raiseError(ctx, status, errorStatus(kErrCreate, dos));
      return nullptr;
    }
  }
  if (memo) {
    MemoFile fpt;
    if (fpt.create(*fptHost) != 0) {
      raiseError(ctx, status, errorStatus(kErrCreate, fptDos));
      return nullptr;
    }
  }
  auto table = std::make_unique<TableImpl>(ctx, options, dos, *host);
  if (table->openFiles(false) != 0 || (tags && !tags->empty() && table->createIndex(*tags) != 0)) {
    status = table->status();
    table->closeFiles();
    return nullptr;
  }
  return registered(ctx, std::move(table));
}

int close(Table* table) {
  Status ignored;
  return close(table, ignored);
}

int close(Table* table, Status& status) {
  status = Status();
  if (table == nullptr) return 0;
  auto* impl = static_cast<TableImpl*>(table);
  Context& ctx = impl->context();
  // An error the table holds is passed on; a quiet one belongs to the
  // operation that raised it, and close reporting it would call a good close
  // a failure.
  if (impl->status().reported()) status = impl->status();
  if (impl->closeFiles() != 0) status = impl->status();
  auto& open = ctx.openTables;
  open.erase(std::remove(open.begin(), open.end(), table), open.end());
  delete impl;
  return status.ok() ? 0 : status.code();
}

}  // namespace engine
