/*
 * Keeps the text of an error: an owned text is a heap copy freed with the error, a borrowed one is
 * shared and never freed, and a copy keeps the source's kind. SystemError takes its text from
 * strerror for an errno value.
 */
#include "errors/message_error.h"

#include <cerrno>
#include <cstring>

namespace {

char* copyText(const char* text) {
  // A null text is stored as an empty owned copy, so what() never returns null.
  if (text == nullptr) text = "";
  size_t length = std::strlen(text);
  char* copy = new char[length + 1];
  std::memcpy(copy, text, length + 1);
  return copy;
}

}  // namespace

MessageError::MessageError(const char* text) : text_(copyText(text)), ownsText_(true) {}

MessageError::MessageError(const MessageError& other)
    : std::exception(other),
      text_(other.ownsText_ ? copyText(other.text_) : other.text_),
      ownsText_(other.ownsText_) {}

MessageError& MessageError::operator=(const MessageError& other) {
  if (this == &other) return *this;
  // The new text is copied before the old one is freed, so a failing allocation leaves this error
  // unchanged.
  const char* text = other.ownsText_ ? copyText(other.text_) : other.text_;
  if (ownsText_) delete[] text_;
  text_ = text;
  ownsText_ = other.ownsText_;
  return *this;
}

MessageError::~MessageError() {
  if (ownsText_) delete[] text_;
}

SystemError::SystemError() : SystemError(errno) {}

SystemError::SystemError(int errorNumber) : MessageError(std::strerror(errorNumber)) {}
