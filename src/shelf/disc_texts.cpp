/*
 * Converts the owner's UTF-8 text to code page 437 and checks it. On a refusal it sets bad and
 * returns "". Both the note and the label go through inCodePage437 and refuse control characters.
 * The note turns every line end into CR LF, while the label is trimmed of blanks. A result that is
 * too long sets bad but is still returned.
 */
#include "shelf/disc_texts.h"

#include "app/disc_details.h"

namespace {

bool isControl(char c) {
  return static_cast<unsigned char>(c) < 0x20 || c == 0x7F;
}

// The text in code page 437, or "" with bad set.
std::string inCodePage437(std::string_view utf8, const char* what, std::string& bad) {
  std::string cp437, lacking;
  Cp437Refusal refusal = textToCp437(utf8, cp437, lacking);
  if (refusal == Cp437Refusal::kNone) return cp437;
  bad = std::string(what) + " holds " + lacking +
        (refusal == Cp437Refusal::kNotUtf8 ? "" : ", which code page 437 lacks");
  return "";
}

}  // namespace

std::string noteText(std::string_view utf8, std::string& bad) {
  std::string cp437 = inCodePage437(utf8, "the note", bad);
  if (!bad.empty()) return "";
  std::string note;
  for (std::size_t i = 0; i < cp437.size(); ++i) {
    char c = cp437[i];
    // At a CR followed by LF the CR is skipped, so the LF writes one CR LF. A lone CR or LF also
    // becomes CR LF: "a\rb\nc" gives "a\r\nb\r\nc".
    if (c == '\r' && i + 1 < cp437.size() && cp437[i + 1] == '\n') continue;  // CR LF: LF below
    if (c == '\n' || c == '\r') {
      note += "\r\n";
      continue;
    }
    // A tab too: every program shows a control byte as the PC's glyph.
    if (isControl(c)) {
      bad = "the note holds a control character";
      return "";
    }
    note += c;
  }
  // The length is measured after conversion, so each line end counts as two characters.
  if (note.size() > kLongestNote)
    bad = "the note is longer than " + std::to_string(kLongestNote) + " characters";
  return note;
}

std::string ownerLabelText(std::string_view utf8, std::string& bad) {
  std::string label = inCodePage437(utf8, "the label", bad);
  if (!bad.empty()) return "";
  for (char c : label) {
    if (isControl(c)) {
      bad = "the label holds a control character";
      return "";
    }
  }
  // Trimming comes after the control check and before the width check, so blanks at either end do
  // not count toward the label field's width.
  std::size_t first = label.find_first_not_of(' ');
  label = first == std::string::npos ? ""
                                     : label.substr(first, label.find_last_not_of(' ') + 1 - first);
  if (label.size() > kDiscLabelWidth)
    bad = "the label is longer than " + std::to_string(kDiscLabelWidth) + " characters";
  return label;
}
