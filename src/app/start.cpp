#include "app/start.h"

#include <cstdio>

#include "app/modes.h"
#include "support/message_error.h"

bool isBatchArgument(const std::string& argument) {
  std::string text = argument;
  for (char& c : text)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return text.find("/C") == 0;
}

int startProgram(int argc, char** argv) {
  try {
    std::string argument;
    if (argc > 1) argument = argv[1];
    if (isBatchArgument(argument))
      runBatchMode();
    else
      runConfigurationMode();
  } catch (const MessageError& e) {
    std::printf("\n%s\n", e.text());
  }
  return 0;
}
