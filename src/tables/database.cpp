#include "tables/database.h"

#include <cerrno>

#include "drives/dos_path.h"
#include "errors/message_error.h"
#include "tables/database_engine.h"

namespace {

DatabaseError::Kind databaseErrorKind(const engine::Status& status) {
  using Kind = engine::Status::Kind;
  switch (status.kind()) {
    case Kind::kNotFound:
      return DatabaseError::Kind::kNotFound;
    case Kind::kCorruption:
      return DatabaseError::Kind::kCorruption;
    case Kind::kIoError:
      return DatabaseError::Kind::kIo;
    case Kind::kBusy:
      return DatabaseError::Kind::kBusy;
    default:
      return DatabaseError::Kind::kOther;
  }
}

// The host path of a table's file by its DOS name; "" when its drive has
// no directory here (nothing can be opened or made there).
std::string hostPathOf(const std::string& dosName) {
  auto host = drives::hostPath(dosName);
  return host ? *host : std::string();
}

// How the engine opens the table known by reportName in context: the DOS
// names of its memo file and index found on the host as the table's is,
// letters in either case, when the table needs them.
engine::OpenOptions engineOptions(const TableOptions& options, const TableContext& context,
                                  const std::string& reportName) {
  engine::OpenOptions engine;
  engine.files = context.files;
  engine.readOnly = options.readOnly;
  engine.openIndex = options.openIndex;
  engine.lockWaitMillis = options.lockWaitMillis;
  engine.indexAppendBuffer = options.indexAppendBuffer;
  engine.buildIndexAtEnd = options.buildIndexAtEnd;
  engine.memoBlockSize = options.memoBlockSize;
  engine.companion = [reportName](std::string_view extension) {
    return hostPathOf(drives::DosPath(reportName).withExtension(extension).text());
  };
  return engine;
}

// The status of a table whose DOS name stands for no place on the host.
engine::Status noPlace(int number) {
  return engine::Status(
      number == engine::kErrOpen ? engine::Status::Kind::kNotFound : engine::Status::Kind::kIoError,
      number, engine::Part::kTable, "", ENOENT, "");
}

}  // namespace

std::string reportNameOf(const std::string& fileName) {
  drives::DosPath dos = drives::DosPath(fileName).upperCased();
  return dos.hasExtension() ? dos.text() : dos.withExtension(".DBF").text();
}

TableFailure tableFailure(const std::string& reportName, const engine::Status& status,
                          TableFailure::Subject subject) {
  std::string file;
  switch (status.part()) {
    case engine::Part::kTable:
      file = reportName;
      break;
    case engine::Part::kMemo:
      file = drives::DosPath(reportName).withExtension(".FPT").text();
      break;
    case engine::Part::kIndex:
      file = drives::DosPath(reportName).withExtension(".CDX").text();
      break;
    case engine::Part::kNone:
      break;
  }
  // A field the table lacks and a skip without a current record: the report
  // names no file.
  if (status.number() == engine::kErrFieldName || status.number() == engine::kErrSkip)
    subject = TableFailure::Subject::kNothing;
  return TableFailure(status.number(), databaseErrorKind(status), std::move(file),
                      status.systemError(), status.detail(), subject);
}

bool reportFailure(const TableContext& context, const engine::Status& status,
                   const TableFailure& failure) {
  if (status.repeated() || !context.reports(status.number())) return false;
  context.report(failure);
  return true;
}

void failTable(const Database& db, const engine::Status& status, const char* what,
               TableFailure::Subject subject) {
  const Database::Engine& engine = DatabaseEngine::of(db);
  std::string reportName =
      engine.reportName.empty() ? reportNameOf(db.fileName) : engine.reportName;
  TableFailure failure = tableFailure(reportName, status, subject);
  bool reported = reportFailure(engine.context, status, failure);
  throw DatabaseError(db.fileName + what, failure.kind(), db.fileName, failure.cause(reported));
}

engine::Status closeTable(Database::Engine& engine) {
  if (!engine.table) return {};
  engine::Status status = engine.table->close();
  engine.table.reset();
  if (!status.ok()) reportFailure(engine.context, status, tableFailure(engine.reportName, status));
  return status;
}

Database::Database(const std::string& tableFile, TableContext* context) : Database(context) {
  setFileName(tableFile);
}

Database::Database(TableContext* context)
    : engine_(std::make_unique<Engine>(context != nullptr ? *context : *tableContext())) {}

Database::~Database() {
  // The table stays open until its context closes it.
  if (engine_ && engine_->table) {
    TableContext::LeftOpen& left = engine_->context.leftOpen();
    std::lock_guard<std::mutex> guard(left.mutex);
    left.tables.push_back(std::move(engine_));
  }
}

void Database::setFileName(const std::string& name) {
  fileName = name.substr(0, name.find(' '));
  if (fileName.find('.') == std::string::npos) fileName += ".DBF";
}

void Database::addField(const std::string& name, char type, int length, int decimals) {
  if (!engine_->fieldList) engine_->fieldList = std::make_unique<std::vector<engine::FieldSpec>>();
  engine_->fieldList->push_back({name, type, length, length == 0 ? 0 : decimals});
}

void Database::addTag(const std::string& name, const std::string& expression, const char* filter,
                      bool unique, bool descending) {
  if (!engine_->tagList) engine_->tagList = std::make_unique<std::vector<engine::TagSpec>>();
  engine_->tagList->push_back(
      {name, expression, filter != nullptr ? filter : "", unique, descending});
}

void Database::create(const TableOptions& options) {
  if (!engine_->fieldList) throw DatabaseError("No database structure has been created.");
  // A second handle on a file being made anew would write its stale
  // records over the new file when it is finally closed.
  close();
  engine_->options = options;
  engine_->reportName = reportNameOf(fileName);
  engine::OpenOptions how = engineOptions(options, engine_->context, engine_->reportName);
  how.replaceExisting = !engine_->context.safety;
  std::string path = hostPathOf(engine_->reportName);
  engine::Status status =
      path.empty()
          ? noPlace(engine::kErrCreate)
          : engine::create(path, *engine_->fieldList, engine_->tagList.get(), how, engine_->table);
  if (!status.ok()) failTable(*this, status, " cannot be created.");
  engine_->fieldList.reset();
  engine_->tagList.reset();
}

void Database::open(const TableOptions& options) {
  if (!engine_->table) {
    if (fileName.empty())
      throw DatabaseError("Attempt to open a database without initializing filename.");
    engine_->options = options;
    engine_->reportName = reportNameOf(fileName);
    std::string path = hostPathOf(engine_->reportName);
    engine::Status status =
        path.empty()
            ? noPlace(engine::kErrOpen)
            : engine::open(path, engineOptions(options, engine_->context, engine_->reportName),
                           engine_->table);
    if (!status.ok()) failTable(*this, status, " cannot be opened.");
  }
  if (engine::Status status = engine_->table->top(); !status.ok())
    failTable(*this, status, " cannot be read.");
}

void Database::close() {
  if (!engine_->table) return;
  engine::Status status = engine_->table->close();
  engine_->table.reset();
  // The engine's fields went with the table.
  FieldEngine::aim(dataField, nullptr);
  FieldEngine::aim(memoField, nullptr, nullptr);
  if (!status.ok()) failTable(*this, status, " cannot be closed.");
}

void Database::closeQuietly() {
  try {
    close();
  } catch (const MessageError&) {
    // Nothing more to say: the error on its way is the one that counts.
  }
}

namespace {

engine::Table& openTable(const std::unique_ptr<engine::Table>& table) {
  if (!table) throw DatabaseError("Attempt to access invalid database.");
  return *table;
}

}  // namespace

engine::Field* namedField(const Database& db, engine::Table& table, const std::string& name) {
  if (engine::Field* field = table.field(name)) return field;
  engine::Status status = engine::unknownField(table, name);
  const Database::Engine& engine = DatabaseEngine::of(db);
  TableFailure failure = tableFailure(engine.reportName, status);
  bool reported = reportFailure(engine.context, status, failure);
  throw DatabaseError(name + ": Invalid Field.", DatabaseError::Kind::kOther, "",
                      failure.cause(reported));
}

DataField& Database::field(const std::string& fieldName) {
  engine::Table& table = openTable(engine_->table);
  FieldEngine::aim(dataField, nullptr);
  FieldEngine::aim(dataField, namedField(*this, table, fieldName));
  return dataField;
}

MemoField& Database::memo(const std::string& fieldName) {
  engine::Table& table = openTable(engine_->table);
  FieldEngine::aim(memoField, nullptr, nullptr);
  FieldEngine::aim(memoField, namedField(*this, table, fieldName), this);
  return memoField;
}

bool Database::selectTag(const char* tagName) {
  engine::Table& table = openTable(engine_->table);
  engine::Tag* tag = nullptr;
  if (tagName != nullptr) {
    tag = table.tag(tagName);
  } else {
    tag = table.selectedTag();
    if (tag == nullptr) tag = table.tag(0);
  }
  if (engine::Status status = table.selectTag(tag); !status.ok())
    failTable(*this, status, " cannot be read.");
  return tag != nullptr;
}

void Database::copyStructure(const Database& source) {
  engine::Table& other = openTable(source.engine_->table);
  auto fields = std::make_unique<std::vector<engine::FieldSpec>>();
  for (int i = 0; i < other.fieldCount(); ++i) {
    engine::Field* f = other.field(i);
    if (f == nullptr) continue;
    fields->push_back(
        {f->name(), f->type(), static_cast<int>(f->length()), static_cast<int>(f->decimals())});
  }
  engine_->fieldList = std::move(fields);
}

bool Database::lock() {
  bool reopened = false;
  for (;;) {
    engine::Table& table = openTable(engine_->table);
    if (engine::Status status = table.lockAll(); !status.ok())
      failTable(*this, status, " cannot be locked.");
    if (!table.replaced()) return reopened;
    // Another program packed the table while this one waited for the lock
    // or since it was opened: what is open is the old file, and whatever is
    // written to it is lost. The file now in place is opened instead (and
    // locked, which waits until the pack that put it there is finished).
    engine::Tag* selected = table.selectedTag();
    std::string tagName = selected != nullptr ? selected->name() : std::string();
    TableOptions options = engine_->options;
    close();
    open(options);
    if (!tagName.empty()) selectTag(tagName.c_str());
    reopened = true;
  }
}

void Database::unlock() {
  if (!engine_->table) return;
  if (engine::Status status = engine_->table->unlock(); !status.ok())
    failTable(*this, status, " cannot be written.");
}

bool Database::isOpen() const {
  return engine_->table != nullptr;
}

bool Database::fileReplaced() const {
  return engine_->table != nullptr && engine_->table->replaced();
}
