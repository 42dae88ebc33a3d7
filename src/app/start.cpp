#include "app/start.h"

#include <cstdio>
#include <cstring>
#include <exception>
#include <string>

#include "app/modes.h"
#include "app/program_screen.h"
#include "errors/message_error.h"
#include "platform/ascii.h"
#include "platform/stop_request.h"
#include "screen/keyboard.h"
#include "screen/screen.h"
#include "terminal/console.h"
#include "terminal/page_text.h"
#include "terminal/standard_input.h"
#include "terminal/text_device.h"

bool isBatchArgument(const std::string& argument) {
  return platform::asciiUpper(argument).find("/C") == 0;
}

namespace {

constexpr const char* kUsage =
    "usage: cdindex [/C]\n"
    "A text-mode CD-ROM indexer. Its state is in dBASE/FoxPro tables in the\n"
    "working directory.\n"
    "\n"
    "  cdindex /C   the batch check: every drive and changer disc of the changer\n"
    "               table is loaded, identified by its root listing and, when it\n"
    "               is new, indexed into a file list (plain lines without a terminal)\n"
    "  cdindex      the configuration screens for the drives and changer discs;\n"
    "               any argument but /C (upper or lower case) opens them too;\n"
    "               \"Please run QX4_DOS.EXE\" there names the suite's installer:\n"
    "               here cdindex-setup creates the tables\n"
    "  cdindex --help, -h, --version   this text, or the version\n"
    "\n"
    "Environment:\n"
    "  CDINDEX_DRIVE_X   where drive X's disc is: a directory, a block device\n"
    "                    (found where it is mounted) or a disc image; %DISKNUM%\n"
    "                    in it stands for the disc number, so that a shelf of\n"
    "                    images (/archive/disc%DISKNUM%.iso) is a changer\n"
    "  COMSPEC           the shell that runs the switch command (else /bin/sh)\n"
    "\n"
    "State, in the working directory (cdindex-setup creates the first three):\n"
    "  CTL/_GSET.DBF     settings: switch command, next catalogue number\n"
    "  CTL/_MDC.DBF      the drives and changer discs\n"
    "  CTL/_CDNDX.DBF    the catalogue of discs (with CTL/_CDNDX.FPT)\n"
    "  DISKINFO/         one file list per disc, CDnnnnnn.DBF with its .FPT and\n"
    "                    .CDX, and in _FOLDERS/ the disc's folders\n";

// --help, -h and --version, exactly as typed, answer and end the run; every
// other argument keeps its meaning.
bool answeredInformation(const std::string& argument) {
  if (argument == "--help" || argument == "-h") {
    std::fputs(kUsage, stdout);
    return true;
  }
  if (argument == "--version") {
    std::fputs("cdindex " CDINDEX_VERSION "\n", stdout);
    return true;
  }
  return false;
}

void showError(const char* text) {
  Screen& screen = *currentScreen;
  resetScreen();
  screen.newLine(1);
  screen.writeTty(text);
  screen.newLine(1);
}

// The configuration screens need a screen to draw on and keys to read: on a
// pipe, a log or a terminal that cannot address the cursor, one line says so
// and nothing is touched.
bool configurationScreensCanRun() {
  const char* needTerminal =
      "The configuration screens need a terminal; cdindex /C checks without one.\n";
  if (!terminal::outputIsTerminal() || !terminal::standardInputIsTerminal()) {
    terminal::consoleWriteError(needTerminal);
    return false;
  }
  if (terminal::terminalTooSmall()) {
    terminal::consoleWrite(
        "The configuration screens need a terminal of at least 80 columns and 25 rows.\n");
    return false;
  }
  if (!terminal::textDevice().showsOnTerminal()) {
    terminal::shutdownTextDevice();
    terminal::consoleWrite("The configuration screens need a terminal that can move the cursor.\n");
    return false;
  }
  return true;
}

}  // namespace

void runWithErrorHandler(const std::function<void()>& body) {
  try {
    body();
  } catch (const MessageError& e) {
    showError(e.text());
  } catch (const std::exception& e) {
    // Not one of the program's own errors (memory ran out, say), but the
    // terminal must still be left in order and the reason shown.
    showError(e.what());
  }
}

int startProgram(int argc, char** argv) {
  terminal::drawFullScreensOnTerminal();
  std::string argument;
  if (argc > 1) argument = argv[1];
  if (answeredInformation(argument)) return std::fflush(stdout) == 0 ? 0 : 1;
  bool batch = isBatchArgument(argument);
  if (!batch && !configurationScreensCanRun()) return 0;
  runWithErrorHandler([batch] {
    prepareScreen();
    if (batch)
      runBatchMode();
    else
      runConfigurationMode();
    resetScreen();
  });
  // Leaves the terminal as it was found, the final screen still readable,
  // or writes the lines still on the screen when output is not a terminal.
  terminal::shutdownTextDevice();
  // Lines that did not reach the log (a full disk under a cron job): said
  // once, where the user may still see it, and no success reported.
  int lost = terminal::outputWriteError();
  if (lost != 0)
    terminal::consoleWriteError(std::string("cdindex: the output could not be written (") +
                                std::strerror(lost) + ").\n");
  // Stopped by a signal: 128 plus its number, as a shell reports a program
  // the signal ended (130 for Ctrl+C), though the program left in order.
  if (int signalNumber = platform::stopRequested()) return 128 + signalNumber;
  return lost != 0 ? 1 : 0;
}
