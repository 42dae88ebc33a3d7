// The statuses the engine's operations come to, and its texts for them.
#include <cerrno>
#include <string>

#include "tables/engine/engine.h"
#include "tables/engine/engine_error.h"

namespace engine {

// Negative numbers, as reports show them, map like their positive form. An unknown number gives
// nullptr, so a caller can leave that line out.
const char* errorText(int number) {
  switch (number < 0 ? -number : number) {
    case kErrCreate:
      return "Creating File";
    case kErrOpen:
      return "Opening File";
    case kErrRead:
      return "Reading File";
    case kErrWrite:
      return "Writing to File";
    case kErrLock:
      return "Locking File";
    case kErrData:
      return "Table File is Damaged";
    case kErrMemo:
      return "Memo File is Damaged";
    case kErrIndex:
      return "Index File is Damaged";
    case kErrIndexUnsupported:
      return "Index Tag cannot be Maintained";
    case kErrExpression:
      return "Expression cannot be Evaluated";
    case kErrFieldName:
      return "Unrecognized Field Name";
    case kErrSkip:
      return "Skip must be made from valid record number";
    case kErrRecordLength:
      return "Record Length is too Large";
    case kErrTooManyFields:
      return "Too Many Fields";
    case kErrFieldType:
      return "Unrecognized Field Type or Width";
    case kErrMemory:
      return "Out of Memory";
    case kErrSort:
      return "Sorting";
    default:
      return nullptr;
  }
}

// systemError only matters for kErrOpen and kErrLock. A missing file (ENOENT) becomes kNotFound so
// callers can tell it from other open failures.
Status::Kind kindOf(int number, int systemError) {
  using Kind = Status::Kind;
  switch (number) {
    case 0:
      return Kind::kOk;
    case kErrOpen:
      return systemError == ENOENT ? Kind::kNotFound : Kind::kIoError;
    case kErrLock:
      // A lock another process holds comes back as EAGAIN or EACCES.
      return systemError == EAGAIN || systemError == EACCES || systemError == EINTR
                 ? Kind::kBusy
                 : Kind::kIoError;
    case kErrData:
    case kErrMemo:
    case kErrIndex:
      return Kind::kCorruption;
    case kErrIndexUnsupported:
    case kErrExpression:
      return Kind::kUnsupported;
    case kErrFieldName:
    case kErrSkip:
    case kErrRecordLength:
    case kErrTooManyFields:
    case kErrFieldType:
      return Kind::kInvalidArgument;
    default:  // create, read, write, memory, sort
      return Kind::kIoError;
  }
}

// errno is read only for the listed file-level errors, so it must still hold the failing call's
// value when this runs, with no system call in between. Other numbers get systemError 0; kErrData,
// for example, yields kCorruption with no system error.
Status errorStatus(int number, Part part, std::string path, std::string detail) {
  int systemError = 0;
  switch (number) {
    case kErrOpen:
    case kErrCreate:
    case kErrRead:
    case kErrWrite:
    case kErrLock:
    case kErrSort:
      systemError = errno;
      break;
    default:
      break;
  }
  return Status(kindOf(number, systemError), number, part, std::move(path), systemError,
                std::move(detail));
}

// Builds the status directly rather than through errorStatus, so errno is not read. The
// unrecognized name travels as the detail and the table's path as the file.
Status unknownField(const Table& table, std::string_view name) {
  return Status(Status::Kind::kInvalidArgument, kErrFieldName, Part::kTable, table.path(), 0,
                std::string(name));
}

}  // namespace engine
