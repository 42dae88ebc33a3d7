#include "tables/database.h"

#include "errors/message_error.h"
#include "tables/database_engine.h"

namespace {

engine::OpenOptions engineOptions(const TableOptions& options) {
  engine::OpenOptions engine;
  engine.readOnly = options.readOnly;
  engine.openIndex = options.openIndex;
  engine.lockWaitMillis = options.lockWaitMillis;
  engine.indexAppendBuffer = options.indexAppendBuffer;
  engine.buildIndexAtEnd = options.buildIndexAtEnd;
  return engine;
}

}  // namespace

Database::Database(const std::string& tableFile, TableContext* context) : Database(context) {
  setFileName(tableFile);
}

Database::Database(TableContext* context)
    : engine_(std::make_unique<Engine>(context != nullptr ? *context : *tableContext())) {}

Database::~Database() = default;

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

void failTable(const std::string& fileName, const engine::Status& status, const char* what) {
  throw DatabaseError(fileName + what, databaseErrorKind(status), fileName);
}

void Database::fail(const char* what) const {
  // The open table's last error, else that of the last open, create or close.
  failTable(fileName, engine_->table != nullptr ? engine_->table->status() : engine_->status, what);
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
  engine_->table = engine::create(engine_->context, fileName, *engine_->fieldList,
                                  engine_->tagList.get(), engineOptions(options), engine_->status);
  if (engine_->table == nullptr) fail(" cannot be created.");
  engine_->fieldList.reset();
  engine_->tagList.reset();
}

void Database::open(const TableOptions& options) {
  if (engine_->table == nullptr) {
    if (fileName.empty())
      throw DatabaseError("Attempt to open a database without initializing filename.");
    engine_->options = options;
    engine_->table =
        engine::open(engine_->context, fileName, engineOptions(options), engine_->status);
    if (engine_->table == nullptr) fail(" cannot be opened.");
  }
  engine_->table->top();
}

void Database::close() {
  if (engine_->table == nullptr) return;
  int result = engine::close(engine_->table, engine_->status);
  engine_->table = nullptr;
  // The engine's fields went with the table.
  FieldEngine::aim(dataField, nullptr);
  FieldEngine::aim(memoField, nullptr);
  if (result != 0) fail(" cannot be closed.");
}

void Database::closeQuietly() {
  try {
    close();
  } catch (const MessageError&) {
    // Nothing more to say: the error on its way is the one that counts.
  }
}

namespace {

engine::Field* findField(engine::Table* table, const std::string& fieldName) {
  if (table == nullptr) throw DatabaseError("Attempt to access invalid database.");
  return table->field(fieldName);
}

}  // namespace

DataField& Database::field(const std::string& fieldName) {
  FieldEngine::aim(dataField, findField(engine_->table, fieldName));
  if (engineField(dataField) == nullptr) throw DatabaseError(fieldName + ": Invalid Field.");
  return dataField;
}

MemoField& Database::memo(const std::string& fieldName) {
  FieldEngine::aim(memoField, findField(engine_->table, fieldName));
  if (engineField(memoField) == nullptr) throw DatabaseError(fieldName + ": Invalid Field.");
  return memoField;
}

bool Database::selectTag(const char* tagName) {
  if (engine_->table == nullptr) throw DatabaseError("Attempt to access invalid database.");
  engine::Tag* tag = nullptr;
  if (tagName != nullptr) {
    tag = engine_->table->tag(tagName);
  } else {
    tag = engine_->table->selectedTag();
    if (tag == nullptr) tag = engine_->table->tag(0);
  }
  engine_->table->selectTag(tag);
  return tag != nullptr;
}

void Database::copyStructure(const Database& source) {
  engine::Table* other = source.engine_->table;
  if (other == nullptr) throw DatabaseError("Attempt to access invalid database.");
  auto fields = std::make_unique<std::vector<engine::FieldSpec>>();
  for (int i = 0; i < other->fieldCount(); ++i) {
    engine::Field* f = other->field(i);
    if (f == nullptr) continue;
    fields->push_back(
        {f->name(), f->type(), static_cast<int>(f->length()), static_cast<int>(f->decimals())});
  }
  engine_->fieldList = std::move(fields);
}

bool Database::lock() {
  if (engine_->table == nullptr) throw DatabaseError("Attempt to access invalid database.");
  bool reopened = false;
  for (;;) {
    if (engine_->table->lockAll() != 0) fail(" cannot be locked.");
    if (!engine_->table->replaced()) return reopened;
    // Another program packed the table while this one waited for the lock
    // or since it was opened: what is open is the old file, and whatever is
    // written to it is lost. The file now in place is opened instead (and
    // locked, which waits until the pack that put it there is finished).
    engine::Tag* selected = engine_->table->selectedTag();
    std::string tagName = selected != nullptr ? selected->name() : std::string();
    TableOptions options = engine_->options;
    close();
    open(options);
    if (!tagName.empty()) selectTag(tagName.c_str());
    reopened = true;
  }
}

void Database::unlock() {
  if (engine_->table != nullptr && engine_->table->unlock() != 0) fail(" cannot be written.");
}

void Database::forgetError() {
  if (engine_->table != nullptr) engine_->table->forgetError();
}

bool Database::isOpen() const {
  return engine_->table != nullptr;
}

bool Database::fileReplaced() const {
  return engine_->table != nullptr && engine_->table->replaced();
}
