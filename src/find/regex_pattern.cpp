#include "find/regex_pattern.h"

#include <re2/filtered_re2.h>
#include <re2/re2.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <map>

#include "platform/case_fold.h"
#include "platform/cp437.h"
#include "search/trigrams.h"

namespace find {

namespace {

// The memory an expression may take once compiled.
constexpr int64_t kRegexMemory = 8 << 20;

// Beyond this many atoms, or atoms times trigrams asked about, the
// expression narrows by nothing (the search reads every record).
constexpr size_t kMaxAtoms = 1000;
constexpr size_t kMaxQuestions = 1 << 20;

// Each byte as the display shows it, in UTF-8.
const std::array<std::string, 256>& glyphs() {
  static const std::array<std::string, 256> table = [] {
    std::array<std::string, 256> made;
    for (size_t b = 0; b < 256; ++b)
      platform::appendUtf8(made[b], platform::cp437Glyph(static_cast<unsigned char>(b)));
    return made;
  }();
  return table;
}

// The code point at text[i] (valid UTF-8, as RE2 gives its atoms), i moved
// past it.
char32_t decode(std::string_view text, size_t& i) {
  auto lead = static_cast<unsigned char>(text[i++]);
  constexpr char32_t kLeadBits[] = {0x7F, 0x1F, 0x0F, 0x07};  // by bytes that follow
  unsigned more = lead < 0x80 ? 0 : lead < 0xE0 ? 1 : lead < 0xF0 ? 2 : 3;
  char32_t c = char32_t{lead} & kLeadBits[more];
  for (; more > 0 && i < text.size(); --more)
    c = (c << 6) | (static_cast<unsigned char>(text[i++]) & 0x3Fu);
  return c;
}

// For each character an atom may hold (lower case, as the prefilter lowers
// a character): the byte that every name byte lowering to it folds to for
// the index, or -1 where such bytes fold apart. RE2 itself lowers every
// glyph here (one literal of all 256, whose one atom is them lowered), so
// that this agrees with its prefilter (which lowers "µ" to "μ", say).
const std::map<char32_t, int>& indexFoldOfLowered() {
  static const std::map<char32_t, int> table = [] {
    std::map<char32_t, int> made;
    std::string all;
    for (const std::string& glyph : glyphs()) all += glyph;
    re2::FilteredRE2 filter;
    RE2::Options options;
    options.set_log_errors(false);
    int id = 0;
    if (filter.Add(RE2::QuoteMeta(all), options, &id) != RE2::NoError) return made;
    std::vector<std::string> atoms;
    filter.Compile(&atoms);
    if (atoms.size() != 1) return made;  // then no atom gives a literal
    std::vector<char32_t> lowered;
    for (size_t i = 0; i < atoms[0].size();) lowered.push_back(decode(atoms[0], i));
    if (lowered.size() != 256) return made;
    for (size_t b = 0; b < 256; ++b) {
      int fold = search::foldForIndex(static_cast<unsigned char>(b));
      auto [place, added] = made.try_emplace(lowered[b], fold);
      if (!added && place->second != fold) place->second = -1;
    }
    return made;
  }();
  return table;
}

// The trigrams a text holds wherever it holds the atom, folded for the
// index: those of the atom's runs of characters that each fold to one byte.
std::vector<search::Trigram> trigramsHeldBy(std::string_view atom) {
  const std::map<char32_t, int>& fold = indexFoldOfLowered();
  std::vector<std::string> runs(1);
  for (size_t i = 0; i < atom.size();) {
    auto found = fold.find(decode(atom, i));
    if (found == fold.end() || found->second < 0) {
      if (!runs.back().empty()) runs.emplace_back();
    } else {
      runs.back() += static_cast<char>(found->second);
    }
  }
  return search::trigramsOf(runs);
}

// The trigrams a whole name holds wherever it holds the atom: those of
// the atom folded (platform::foldedUtf8), as the index folds whole names.
// The prefilter lowers each character of an atom, and a character and its
// lower case fold alike, except "İ" (lower case "i", which folds apart):
// where the expression may match an "İ", an "i" of an atom ends a run.
std::vector<search::Trigram> foldedTrigramsHeldBy(std::string_view atom, bool dottedCapitalI) {
  std::vector<std::string> runs(1);
  for (char c : platform::foldedUtf8(atom)) {
    if (c == 'i' && dottedCapitalI) {
      if (!runs.back().empty()) runs.emplace_back();
    } else {
      runs.back() += c;
    }
  }
  return search::trigramsOf(runs);
}

// The trigrams every text the filter's one expression matches holds, an
// atom holding the trigrams heldBy gives.
using HeldBy = std::function<std::vector<search::Trigram>(std::string_view atom)>;
std::vector<std::string> neededTrigrams(const re2::FilteredRE2& filter,
                                        const std::vector<std::string>& atoms,
                                        const HeldBy& heldBy) {
  auto passes = [&filter](const std::vector<int>& present) {
    std::vector<int> passed;
    filter.AllPotentials(present, &passed);
    return !passed.empty();
  };
  if (atoms.empty() || atoms.size() > kMaxAtoms || passes({})) return {};
  std::vector<std::vector<search::Trigram>> held;
  std::vector<search::Trigram> asked;
  for (const std::string& atom : atoms) {
    held.push_back(heldBy(atom));
    asked.insert(asked.end(), held.back().begin(), held.back().end());
  }
  std::sort(asked.begin(), asked.end());
  asked.erase(std::unique(asked.begin(), asked.end()), asked.end());
  if (asked.size() * atoms.size() > kMaxQuestions) return {};
  // The tree is monotone: if a text holding every atom but those that hold
  // the trigram cannot pass, no match lacks the trigram.
  std::vector<std::string> needed;
  std::vector<int> present;
  for (search::Trigram trigram : asked) {
    present.clear();
    for (size_t a = 0; a < atoms.size(); ++a)
      if (!std::binary_search(held[a].begin(), held[a].end(), trigram))
        present.push_back(static_cast<int>(a));
    if (!passes(present))
      needed.push_back({static_cast<char>(trigram >> 16), static_cast<char>(trigram >> 8),
                        static_cast<char>(trigram)});
  }
  return needed;
}

}  // namespace

RegexPattern::RegexPattern() = default;
RegexPattern::~RegexPattern() = default;
RegexPattern::RegexPattern(const RegexPattern&) = default;
RegexPattern& RegexPattern::operator=(const RegexPattern&) = default;

bool RegexPattern::compile(std::string_view utf8, bool ignoreCase, RegexPattern& pattern,
                           std::string& error) {
  pattern = RegexPattern();
  RE2::Options options;
  options.set_case_sensitive(!ignoreCase);
  options.set_log_errors(false);
  options.set_max_mem(kRegexMemory);
  options.set_dot_nl(true);
  re2::StringPiece text(utf8.data(), utf8.size());
  // Atoms shorter than a trigram narrow by nothing: the prefilter drops them.
  auto filter = std::make_shared<re2::FilteredRE2>(3);
  int id = 0;
  if (filter->Add(text, options, &id) != RE2::NoError) {
    error = RE2(text, options).error();  // the filter keeps no words for it
    return false;
  }
  std::vector<std::string> atoms;
  filter->Compile(&atoms);
  pattern.literals_ = neededTrigrams(*filter, atoms, trigramsHeldBy);
  // Case-sensitive, an "İ" in the expression (or a code point written
  // out, which may be one) is matched as itself and folds as itself.
  bool dottedCapitalI = !ignoreCase && (utf8.find("\xC4\xB0") != std::string_view::npos ||
                                        utf8.find("\\x") != std::string_view::npos ||
                                        utf8.find("\\p") != std::string_view::npos ||
                                        utf8.find('[') != std::string_view::npos);
  pattern.foldedLiterals_ = neededTrigrams(*filter, atoms, [dottedCapitalI](std::string_view atom) {
    return foldedTrigramsHeldBy(atom, dottedCapitalI);
  });
  pattern.filter_ = std::move(filter);
  return true;
}

bool RegexPattern::matches(std::string_view cp437) const {
  if (!filter_) return false;
  thread_local std::string text;
  text.clear();
  const std::array<std::string, 256>& glyph = glyphs();
  for (char c : cp437) text += glyph[static_cast<unsigned char>(c)];
  return RE2::PartialMatch(text, filter_->GetRE2(0));
}

}  // namespace find

namespace find {

bool RegexPattern::matchesText(std::string_view utf8) const {
  if (!filter_) return false;
  return RE2::PartialMatch(re2::StringPiece(utf8.data(), utf8.size()), filter_->GetRE2(0));
}

}  // namespace find
