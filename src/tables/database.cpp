#include "tables/database.h"

#include "support/message_error.h"

Database::Database(const std::string& fileName, engine::Context* context) : Database(context) {
  setFileName(fileName);
}

Database::Database(engine::Context* context)
    : context(context != nullptr ? context : tableContext()) {}

Database::~Database() = default;

void Database::fail(const char* what) const {
  throw DatabaseError(fileName + what);
}

void Database::setFileName(const std::string& name) {
  fileName = name.substr(0, name.find(' '));
  if (fileName.find('.') == std::string::npos) fileName += ".DBF";
}

void Database::addField(const std::string& name, char type, int length, int decimals) {
  if (!fieldList) fieldList = std::make_unique<std::vector<engine::FieldSpec>>();
  fieldList->push_back({name, type, length, length == 0 ? 0 : decimals});
}

void Database::addTag(const std::string& name, const std::string& expression, const char* filter,
                      bool unique, bool descending) {
  if (!tagList) tagList = std::make_unique<std::vector<engine::TagSpec>>();
  tagList->push_back({name, expression, filter != nullptr ? filter : "", unique, descending});
}

void Database::create() {
  if (!fieldList) throw DatabaseError("No database structure has been created.");
  // A second handle on a file being made anew would write its stale
  // records over the new file when it is finally closed.
  close();
  handle = engine::create(*context, fileName, *fieldList, tagList.get());
  if (context->errorCode != 0 || handle == nullptr) {
    if (handle != nullptr) engine::close(handle);
    handle = nullptr;
    fail(" cannot be created.");
  }
  fieldList.reset();
  tagList.reset();
}

void Database::open() {
  if (handle == nullptr) {
    if (fileName.empty())
      throw DatabaseError("Attempt to open a database without initializing filename.");
    handle = engine::open(*context, fileName);
    if (context->errorCode != 0 || handle == nullptr) {
      if (handle != nullptr) engine::close(handle);
      handle = nullptr;
      fail(" cannot be opened.");
    }
  }
  handle->top();
}

void Database::close() {
  if (handle == nullptr) return;
  int result = engine::close(handle);
  handle = nullptr;
  // The engine's fields went with the table.
  dataField.aim(nullptr);
  memoField.aim(nullptr);
  if (result != 0) fail(" cannot be closed.");
}

engine::Field* Database::findField(const std::string& fieldName) {
  if (handle == nullptr) throw DatabaseError("Attempt to access invalid database.");
  return handle->field(fieldName);
}

DataField& Database::field(const std::string& fieldName) {
  dataField.aim(findField(fieldName));
  if (dataField.engineField() == nullptr) throw DatabaseError(fieldName + ": Invalid Field.");
  return dataField;
}

MemoField& Database::memo(const std::string& fieldName) {
  memoField.aim(findField(fieldName));
  if (memoField.engineField() == nullptr) throw DatabaseError(fieldName + ": Invalid Field.");
  return memoField;
}

void Database::selectTag(const char* tagName) {
  if (handle == nullptr) throw DatabaseError("Attempt to access invalid database.");
  engine::Tag* tag = nullptr;
  if (tagName != nullptr) {
    tag = handle->tag(tagName);
  } else {
    tag = handle->selectedTag();
    if (tag == nullptr) tag = handle->tag(0);
  }
  handle->selectTag(tag);
}

void Database::copyStructure(const Database& source) {
  engine::Table* other = source.handle;
  if (other == nullptr) throw DatabaseError("Attempt to access invalid database.");
  auto fields = std::make_unique<std::vector<engine::FieldSpec>>();
  for (int i = 0; i < other->fieldCount(); ++i) {
    engine::Field* f = other->field(i);
    if (f == nullptr) continue;
    fields->push_back(
        {f->name(), f->type(), static_cast<int>(f->length()), static_cast<int>(f->decimals())});
  }
  fieldList = std::move(fields);
}

bool Database::lock() {
  if (handle == nullptr) throw DatabaseError("Attempt to access invalid database.");
  bool reopened = false;
  for (;;) {
    if (handle->lockAll() != 0) fail(" cannot be locked.");
    if (!handle->replaced()) return reopened;
    // Another program packed the table while this one waited for the lock
    // or since it was opened: what is open is the old file, and whatever is
    // written to it is lost. The file now in place is opened instead (and
    // locked, which waits until the pack that put it there is finished).
    engine::Tag* selected = handle->selectedTag();
    std::string tagName = selected != nullptr ? selected->name() : std::string();
    close();
    open();
    if (!tagName.empty()) selectTag(tagName.c_str());
    reopened = true;
  }
}

void Database::unlock() {
  if (handle != nullptr && handle->unlock() != 0) fail(" cannot be written.");
}

bool Database::fileReplaced() const {
  return handle != nullptr && handle->replaced();
}
