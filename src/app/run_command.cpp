/*
 * Runs a command either through the interpreter or directly, inside the caller's screen hook.
 * runCommand wraps the chosen path in one lambda so that the hook can save the screen before it
 * and put it back after it. Only the direct path sets the returned result.
 */
#include "app/run_command.h"

#include "errors/message_error.h"
#include "platform/process.h"

namespace {
// The host's null device in place of DOS's NUL.
constexpr char kDiscardOutput[] = " > /dev/null";
constexpr size_t kMaxWords = 255;
}  // namespace

std::string interpreterText(const std::string& command, bool clearScreen) {
  // A command that redirects itself, or one run on a cleared screen, stays as typed; "switch 3"
  // otherwise becomes "switch 3 > /dev/null".
  if (clearScreen || command.find('>') != std::string::npos) return command;
  return command + kDiscardOutput;
}

std::vector<std::string> splitCommandWords(std::string& text) {
  size_t end = text.find_last_not_of(' ');
  text.resize(end == std::string::npos ? 0 : end + 1);
  std::vector<std::string> words;
  size_t at = 0;
  while (words.size() < kMaxWords) {
    size_t start = text.find_first_not_of(' ', at);
    if (start == std::string::npos) break;
    size_t stop = text.find(' ', start);
    if (stop == std::string::npos) stop = text.size();
    words.push_back(text.substr(start, stop - start));
    at = stop;
  }
  // An all-blank text still gives one word, so words[0] exists for the direct start.
  if (words.empty()) words.emplace_back();
  size_t firstBlank = text.find(' ');
  if (firstBlank != std::string::npos) text.resize(firstBlank);
  return words;
}

int runCommand(const std::string& command, bool clearScreen, int mode,
               const CommandScreenHook& keepScreen, platform::Result<platform::CommandEnd>* outcome,
               std::string* errorOutput, const std::function<void()>& whileRunning) {
  std::string text = command;
  int result = 0;
  auto run = [&] {
    if (mode < 0) {
      std::string interpreted = interpreterText(text, clearScreen);
      platform::CommandRun how;
      how.discardOutput = !clearScreen;
      // The terminal is kept only when there is a callback to run while waiting.
      how.keepTerminal = static_cast<bool>(whileRunning);
      how.whileRunning = whileRunning;
      platform::Result<platform::CommandEnd> ended =
          platform::runThroughInterpreter(interpreted, how, errorOutput);
      if (outcome != nullptr) *outcome = ended;
    } else {
      std::vector<std::string> words = splitCommandWords(text);
      platform::Result<int> ended = platform::runProgram(words);
      if (!ended) throw SystemError(ended.error());
      result = *ended;
    }
  };
  if (keepScreen)
    keepScreen(clearScreen, run);
  else
    run();
  return result;
}
