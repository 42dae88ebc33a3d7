#pragma once
// The program's one error family. Every failure the program's own code
// detects is thrown by value as one of these and caught by reference: to
// MessageError for every kind, or to one kind alone. MessageError is a
// std::exception whose what() is its text, so a handler of std::exception
// (for errors not the program's own) shows it the same way.
//
// An error keeps its own heap copy of the text, so it may be built from a
// temporary string that is gone by the time a handler reads it.

#include <exception>
#include <string>
#include <utility>

class MessageError : public std::exception {
 public:
  explicit MessageError(const char* text);
  explicit MessageError(const std::string& text) : MessageError(text.c_str()) {}
  MessageError(const MessageError& other);
  MessageError& operator=(const MessageError& other);
  ~MessageError() override;

  const char* text() const { return text_; }
  const char* what() const noexcept override { return text_; }
  bool ownsText() const { return ownsText_; }

 protected:
  struct Borrowed {};
  // Shares the caller's text without copying it; the text must outlive the error.
  MessageError(Borrowed, const char* text) : text_(text), ownsText_(false) {}

 private:
  const char* text_;
  bool ownsText_;
};

// A failure of a table: opening, creating, closing, a missing field. Its
// kind is what a caller decides by (the text is for the user): how the table
// engine saw the failure, or other for one it did not see or that fits none.
class DatabaseError : public MessageError {
 public:
  enum class Kind {
    kOther,
    kNotFound,    // a file that is not there
    kCorruption,  // a table, memo or index file that is malformed
    kIo,          // the host refused a read, a write, an open or memory
    kBusy,        // a lock another program holds, not granted in time
  };

  // What the table engine met behind the error, when it met something: its
  // words for the failure ("Table File is Damaged"), what it added ("Not a
  // table file", a field's name, "Sorting"), errno as the host gave it (0
  // when the host was not asked), and whether the failure was reported
  // (went to the table context's report) before the error was raised.
  struct Cause {
    std::string text;
    std::string detail;
    int systemError = 0;
    bool reported = false;
  };

  using MessageError::MessageError;  // kind other, no file, no cause
  DatabaseError(const std::string& text, Kind kind, std::string file)
      : MessageError(text), kind_(kind), file_(std::move(file)) {}
  DatabaseError(const std::string& text, Kind kind, std::string file, Cause cause)
      : MessageError(text), kind_(kind), file_(std::move(file)), cause_(std::move(cause)) {}

  Kind kind() const { return kind_; }
  // The table's file as the program named it ("CTL\_MDC.DBF"); "" when none.
  const std::string& file() const { return file_; }
  const Cause& cause() const { return cause_; }
  // The engine's words and what it added, joined by ": " ("Table File is
  // Damaged: Not a table file"); "" when the engine met nothing.
  std::string reason() const {
    if (cause_.detail.empty() || cause_.text.empty()) return cause_.text + cause_.detail;
    return cause_.text + ": " + cause_.detail;
  }

 private:
  Kind kind_ = Kind::kOther;
  std::string file_;
  Cause cause_;
};

// A failure of a system call; carries the C library's description of errno
// as it stood when the error was built, so build it right after the call.
class SystemError : public MessageError {
 public:
  SystemError();
  explicit SystemError(int errorNumber);
};

// An entry of a directory scan read while the scan holds no entry.
class FileBufferError : public MessageError {
 public:
  using MessageError::MessageError;
};
