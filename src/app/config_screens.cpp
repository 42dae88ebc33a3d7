#include "app/config_screens.h"

#include <memory>
#include <string>

#include "errors/message_error.h"
#include "layout/catalogue_layout.h"
#include "tables/table_lock.h"
#include "widgets/form.h"

int32_t askAddDisk(MessageWindow& dialog) {
  for (const char* text :
       {" If you do not wish to index CDROMs at this", " time, you should abort now.",
        " If you have multi-disk changers, you", " should define each disk using this program",
        " before using Quillet.", " Add disk now (Y/N)? "}) {
    dialog.nextLine();
    dialog.print(text);
  }
  int32_t key = dialog.input(std::make_unique<KeyPrompt>("YyNn"));
  if (key >= 'a' && key <= 'z') key = key - 'a' + 'A';
  return key;
}

namespace {

// A prompt with its label at (x, y), the input area in red on light grey.
std::unique_ptr<Prompt> dialogPrompt(std::unique_ptr<InputField> field, const char* label,
                                     uint16_t x, uint16_t y) {
  auto prompt = std::make_unique<Prompt>(std::move(field));
  prompt->label = std::string(label) + " ";
  prompt->x = x;
  prompt->y = y;
  prompt->fieldForeground = 4;
  prompt->fieldBackground = 7;
  return prompt;
}

}  // namespace

bool addFirstDrive(Database& changers) {
  Screen& screen = *currentScreen;
  // The prompts' labels are written in these colours.
  screen.setForeground(14);
  screen.setBackground(1);
  FramedMessageWindow dialog(15, 6, 65, 16);
  dialog.setTitle("Multi-Disk Changer Configuration");
  dialog.saveUnder();
  dialog.draw();
  dialog.clear();

  int32_t answer = askAddDisk(dialog);
  if (answer == 'N') {
    // The message goes on the line below the dialog and its shadow, which
    // stay on the screen.
    screen.gotoXY(0, static_cast<uint16_t>(dialog.window.bottom + dialog.window.shadowHeight));
    throw MessageError("No drives present.");
  }
  if (answer != 'Y') return false;

  dialog.clear();
  dialog.nextLine();
  dialog.print(" Enter the drive letter of the first CDROM: ");
  std::string driveText;
  auto driveField = std::make_unique<TextField>(driveText, 1);
  driveField->options.upperCase = currentKeyboard->upperCase;
  std::unique_ptr<Prompt> drivePrompt = dialogPrompt(std::move(driveField), "Drive Letter:", 17, 9);
  drivePrompt->show();
  // Enter or Esc on the empty field asks again.
  do {
    if (drivePrompt->edit() == KeyEsc && currentKeyboard->interrupted()) return false;
  } while (driveText.empty());

  dialog.nextLine();
  dialog.nextLine();
  for (const char* text : {" If this drive letter corresponds to more",
                           " than one disk, enter the disk number;", " otherwise, enter zero."}) {
    dialog.nextLine();
    dialog.print(text);
  }
  int32_t diskNumber = 0;
  std::unique_ptr<Prompt> diskPrompt =
      dialogPrompt(std::make_unique<IntField>(diskNumber, 3), " Disk Number:", 17, 14);
  diskPrompt->show();
  if (diskPrompt->edit() == KeyEsc && currentKeyboard->interrupted()) return false;

  // Under the lock, so that a batch check that has the table open catches
  // up with the new record.
  TableLock lock(changers);
  changers.startAppend();
  changers.field(kDriveLetterField).assign(driveText);
  changers.field(kDiscNumberField).assignInt(diskNumber);
  changers.append();
  lock.unlock();

  dialog.restoreUnder();
  return true;
}
