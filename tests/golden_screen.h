#pragma once
// Whole-screen golden comparisons for tests over the memory device.
//
// The 80 x 25 page is turned into one string: 25 rows of text (the code
// page 437 glyphs in UTF-8, between bars so trailing blanks show), then the
// same rows as an attribute map, one letter per cell, with a legend of the
// letters' attribute bytes in hexadecimal, then the cursor. Letters are
// given in order of first appearance, so the same screen always gives the
// same string.
//
// expectGoldenScreen compares the page with a file under tests/ and shows
// the rows that differ. With CDINDEX_UPDATE_GOLDEN=1 in the environment it
// writes the file instead (on purpose, after checking the new screen).

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "platform/cp437.h"
#include "terminal/text_device.h"

namespace golden {

inline std::string cursorShapeName(const terminal::TextDevice& device) {
  if ((device.cursorStart() & 0x20) != 0 || device.cursorEnd() == 0) return "hidden";
  return device.cursorStart() == 0 ? "block" : "underline";
}

inline std::string pageText(const terminal::TextDevice& device) {
  const uint8_t* page = device.page();
  std::string out;
  char label[16];
  for (int row = 0; row < terminal::kTextRows; ++row) {
    std::snprintf(label, sizeof label, "%2d|", row);
    out += label;
    for (int column = 0; column < terminal::kTextColumns; ++column)
      platform::appendUtf8(out,
                           platform::cp437Glyph(page[(row * terminal::kTextColumns + column) * 2]));
    out += "|\n";
  }
  static const char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  std::map<int, char> letters;
  std::vector<int> order;
  out += "attributes\n";
  for (int row = 0; row < terminal::kTextRows; ++row) {
    std::snprintf(label, sizeof label, "%2d|", row);
    out += label;
    for (int column = 0; column < terminal::kTextColumns; ++column) {
      int attribute = page[(row * terminal::kTextColumns + column) * 2 + 1];
      auto found = letters.find(attribute);
      if (found == letters.end()) {
        char letter = order.size() < sizeof kLetters - 1 ? kLetters[order.size()] : '?';
        found = letters.emplace(attribute, letter).first;
        order.push_back(attribute);
      }
      out += found->second;
    }
    out += "|\n";
  }
  for (size_t i = 0; i < order.size(); ++i) {
    std::snprintf(label, sizeof label, "%s%c=%02X", i % 16 == 0 ? "" : " ", letters[order[i]],
                  order[i]);
    out += label;
    if (i % 16 == 15 || i + 1 == order.size()) out += "\n";
  }
  std::snprintf(label, sizeof label, "cursor %d,%d ", device.cursorColumn(), device.cursorRow());
  out += label + cursorShapeName(device) + "\n";
  return out;
}

inline std::vector<std::string> splitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The differing lines, each as the expected one (-) above the actual (+).
inline std::string lineDiff(const std::string& expected, const std::string& actual) {
  std::vector<std::string> want = splitLines(expected), got = splitLines(actual);
  std::string out;
  for (size_t i = 0; i < std::max(want.size(), got.size()); ++i) {
    const std::string* a = i < want.size() ? &want[i] : nullptr;
    const std::string* b = i < got.size() ? &got[i] : nullptr;
    if (a && b && *a == *b) continue;
    out += "line " + std::to_string(i + 1) + ":\n";
    out += "- " + (a ? *a : std::string("(none)")) + "\n";
    out += "+ " + (b ? *b : std::string("(none)")) + "\n";
  }
  return out;
}

// name: a path under tests/, e.g. "widgets/golden/window.txt".
inline ::testing::AssertionResult matchesGolden(const terminal::TextDevice& device,
                                                const std::string& name) {
  std::string path = std::string(CDINDEX_SOURCE_DIR) + "/tests/" + name;
  std::string actual = pageText(device);
  const char* update = std::getenv("CDINDEX_UPDATE_GOLDEN");
  if (update != nullptr && std::string(update) == "1") {
    std::ofstream(path, std::ios::binary) << actual;
    return ::testing::AssertionSuccess() << "wrote " << path;
  }
  std::ifstream in(path, std::ios::binary);
  if (!in)
    return ::testing::AssertionFailure()
           << "no golden file " << path << " (CDINDEX_UPDATE_GOLDEN=1 writes it); the screen:\n"
           << actual;
  std::string expected((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (expected == actual) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "screen differs from " << path << "\n"
                                       << lineDiff(expected, actual);
}

}  // namespace golden

#define EXPECT_GOLDEN_SCREEN(device, name) EXPECT_TRUE(::golden::matchesGolden((device), (name)))
