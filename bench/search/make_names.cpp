// Writes the catalogue the search-index benchmark runs over, into the
// working directory: DISCS file lists of FILES records each (DISKINFO/
// CD000000.DBF on, with their FILENAME tag), as the batch check leaves
// them, and LIST: the same files as plain paths (/CD000000/DIR/NAME, one a
// line) for plocate-build -p.
//
//   search_bench_catalogue DISCS FILES LIST
//
// Names as discs hold them: camera pictures (DSC01234.JPG), tracks
// (TRACK07.MP3), words with numbers (REPORT03.DOC, HOLIDAY2.JPG), setup
// files; directories of words, one to four deep. A fixed seed: the same
// catalogue every time.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "tables/engine/engine.h"

namespace {

// These lower-case words are turned to upper case by upper() before they go into names and
// directories.
const char* const kWords[] = {
    "holiday", "beach",  "report",  "letter", "invoice", "photo",    "music",  "track",  "album",
    "backup",  "setup",  "install", "readme", "data",    "image",    "scan",   "budget", "summer",
    "winter",  "party",  "family",  "school", "work",    "project",  "draft",  "final",  "notes",
    "manual",  "driver", "update",  "patch",  "game",    "level",    "map",    "sound",  "voice",
    "video",   "movie",  "clip",    "story",  "paris",   "london",   "berlin", "rome",   "garden",
    "house",   "car",    "dog",     "cat",    "wedding", "birthday", "xmas",   "easter", "trip",
    "camp",    "ski",    "tax",     "bank",   "salary",  "contract", "resume", "thesis", "paper",
    "slides",  "chart",  "table",   "index",  "list",    "config",   "system", "font",   "icon",
    "logo",    "banner", "theme",   "skin",   "mod",     "save",     "demo",   "intro"};
// .JPG appears three times and .MP3 twice, so pick draws them more often. Cases 0 and 1 in file()
// replace the drawn extension anyway.
const char* const kExtensions[] = {".JPG", ".JPG", ".JPG", ".MP3", ".MP3", ".TXT", ".DOC",
                                   ".PDF", ".EXE", ".DLL", ".HTM", ".GIF", ".ZIP", ".WAV",
                                   ".BMP", ".XLS", ".INI", ".DAT", ".AVI", ".PNG"};
// Every directory path begins with one of these names.
const char* const kTop[] = {"DOCS",    "PHOTOS",  "MUSIC", "GAMES",   "BACKUP", "PROGRAMS",
                            "DRIVERS", "ARCHIVE", "WORK",  "PRIVATE", "VIDEO",  "SETUP"};

// Only ASCII a to z change; 32 is the gap between the lower-case and upper-case ASCII letters.
std::string upper(std::string text) {
  for (char& c : text)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  return text;
}

// The text is padded with spaces or cut to the field length and copied without a NUL. A
// 13-character text put into FILENAME (C12) keeps its first 12 characters.
void put(engine::Table& table, const char* field, const std::string& text) {
  engine::Field* f = table.field(field);
  std::string value = text;
  value.resize(f->length(), ' ');
  std::memcpy(f->ptr(), value.data(), f->length());
}

// Every name comes from one mt19937, so the catalogue depends on the seed and on the exact order
// of pick calls. Adding, removing or reordering a call changes every later value.
class Names {
 public:
  explicit Names(unsigned seed) : random_(seed) {}
  // Returns 0 to n-1; n must not be zero.
  size_t pick(size_t n) { return random_() % n; }
  std::string word() { return upper(kWords[pick(std::size(kWords))]); }
  std::string number(int digits) {
    std::string text;
    for (int i = 0; i < digits; ++i) text += static_cast<char>('0' + pick(10));
    return text;
  }
  // The extension is drawn before the stem on every path, even in the cases that replace it.
  std::string file() {
    std::string extension = kExtensions[pick(std::size(kExtensions))];
    std::string stem;
    switch (pick(6)) {
      case 0:
        stem = (pick(2) ? "DSC" : "IMG_") + number(pick(2) ? 5 : 4);
        extension = ".JPG";
        break;
      case 1:
        stem = "TRACK" + number(2);
        extension = ".MP3";
        break;
      case 2:
        stem = word() + number(1 + static_cast<int>(pick(3)));
        break;
      case 3:
        stem = word();
        break;
      case 4: {
        // a and b are separate init-declarators, so a is always drawn before b. For example,
        // HOLIDAY and REPORT give HOLIREPO.
        std::string a = word(), b = word();
        stem = a.substr(0, 4) + b.substr(0, 4);
        break;
      }
      default:
        // For example, BUDGET and the digits 042 give BUD_042.
        stem = word().substr(0, 3) + "_" + number(3);
    }
    // The stem is cut to 8 characters and the whole name to 12, the FILENAME width. IMG_ with five
    // digits (IMG_12345) becomes IMG_1234.JPG.
    return (stem.substr(0, 8) + extension).substr(0, 12);
  }
  std::string directory() {
    std::string path = std::string("\\") + kTop[pick(std::size(kTop))] + "\\";
    size_t depth = pick(4);
    for (size_t i = 0; i < depth; ++i) {
      // Two draws in three give a plain word; the third adds two digits.
      std::string part = pick(3) ? word() : word() + number(2);
      if (path.size() + part.size() + 1 > 45) break;
      path += part + "\\";
    }
    return path;
  }

 private:
  std::mt19937 random_;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fputs("usage: search_bench_catalogue DISCS FILES LIST\n", stderr);
    return 2;
  }
  // atol gives 0 for text that is not a number, which makes an empty catalogue.
  long discs = std::atol(argv[1]), files = std::atol(argv[2]);
  std::filesystem::create_directories("DISKINFO");
  FILE* list = std::fopen(argv[3], "w");
  if (!list) return 1;
  // The buffer is static because setvbuf's buffer must stay alive until fclose.
  static char listBuffer[1 << 20];
  std::setvbuf(list, listBuffer, _IOFBF, sizeof listBuffer);
  engine::OpenOptions options;
  options.replaceExisting = true;
  options.indexAppendBuffer = size_t(1) << 20;
  // Seed 42 fixes the catalogue. Names, directories, sizes and dates all draw from this one
  // stream.
  Names names(42);
  std::vector<engine::FieldSpec> fields = {
      {"FILENAME", 'C', 12, 0}, {"PATH", 'C', 45, 0}, {"SIZE", 'N', 8, 0}, {"DATE", 'D', 8, 0}};
  std::vector<engine::TagSpec> tags = {{"FILENAME", "FILENAME", "", false, false}};
  for (long disc = 0; disc < discs; ++disc) {
    char name[64];
    std::snprintf(name, sizeof name, "DISKINFO/CD%06ld.DBF", disc);
    std::unique_ptr<engine::Table> table;
    if (!engine::create(name, fields, &tags, options, table).ok()) {
      std::fprintf(stderr, "search_bench_catalogue: cannot create %s\n", name);
      return 1;
    }
    std::string directory;
    char date[16];
    for (long i = 0; i < files; ++i) {
      // Forty files share each directory: records 0 to 39 get the first one, 40 to 79 the next.
      if (i % 40 == 0) directory = names.directory();
      std::string file = names.file();
      if (!table->appendStart().ok()) return 1;
      table->blank();
      put(*table, "FILENAME", file);
      put(*table, "PATH", directory);
      // Three times in four the size is below 100000, otherwise below 50000000. Either way it has
      // at most 8 digits, so 8 - size.size() never goes below zero.
      std::string size = std::to_string(names.pick(names.pick(4) ? 100000 : 50000000));
      put(*table, "SIZE", std::string(8 - size.size(), ' ') + size);
      // The year is 1990 to 2009 and the day 1 to 28, so every month/day pair is a real date.
      std::snprintf(date, sizeof date, "%04d%02d%02d", 1990 + static_cast<int>(names.pick(20)),
                    1 + static_cast<int>(names.pick(12)), 1 + static_cast<int>(names.pick(28)));
      put(*table, "DATE", date);
      if (!table->append().ok()) {
        std::fprintf(stderr, "search_bench_catalogue: cannot write %s\n", name);
        return 1;
      }
      // name + 11 skips DISKINFO/CD to the six disc digits. For disc 12 and the path
      // \DOCS\REPORT\, this line becomes /CD000012/DOCS/REPORT/HOLIDAY2.JPG once the backslashes
      // are turned into slashes.
      std::string line = "/CD" + std::string(name + 11, 6) + directory + file + "\n";
      for (char& c : line)
        if (c == '\\') c = '/';
      std::fputs(line.c_str(), list);
    }
    if (!table->close().ok()) return 1;
  }
  // fclose flushes what is left in the 1 MiB buffer, so a failed write may only show up here.
  return std::fclose(list) == 0 ? 0 : 1;
}
