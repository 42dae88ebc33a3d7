/*
 * Checks the error types: a MessageError keeps its own copy of its text even when built from a
 * temporary string or copied, a FileBufferError is caught as a MessageError but not as a
 * SystemError, and a SystemError takes its text from the errno set before it is built.
 */
#include "errors/message_error.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

namespace {

TEST(MessageError, KeepsTextOfATemporaryString) {
  try {
    throw DatabaseError(std::string("SIZE") + ": Invalid Field.");
  } catch (const MessageError& e) {
    std::string padding(100, 'x');  // reuse the freed heap
    EXPECT_STREQ(e.text(), "SIZE: Invalid Field.");
    EXPECT_TRUE(e.ownsText());
  }
}

TEST(MessageError, CopiesOwnTheirText) {
  auto* original = new MessageError("one");
  MessageError copy(*original);
  // Different pointers show that the copy holds its own buffer, so deleting the original below
  // must leave the copy readable.
  EXPECT_NE(copy.text(), original->text());
  delete original;
  EXPECT_STREQ(copy.text(), "one");
  MessageError assigned("two");
  assigned = copy;
  EXPECT_STREQ(assigned.text(), "one");
}

TEST(MessageError, KindsAreCaughtApart) {
  try {
    throw FileBufferError("Attempt to read name from invalid file buffer.");
  } catch (const SystemError&) {
    FAIL() << "a FileBufferError is not a SystemError";
  } catch (const MessageError& e) {
    EXPECT_NE(dynamic_cast<const FileBufferError*>(&e), nullptr);
  }
}

TEST(SystemError, CarriesTheDescriptionOfErrno) {
  errno = ENOENT;
  SystemError e;
  EXPECT_STREQ(e.text(), "No such file or directory");
}

}  // namespace
