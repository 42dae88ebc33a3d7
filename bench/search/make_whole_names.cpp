// Writes the catalogue the search-index benchmark runs over, into the
// working directory: DISCS discs of FILES files each, written by the batch
// check's own writer (file lists with their whole names, folders tables
// and FILENAME tags, DISKINFO/CD000000.DBF on), and LIST: the same entries
// as whole paths, one a line (/CD000000/Photos/2019/…/IMG_0042.JPG, each
// folder too, as locate lists them), for plocate-build -p.
//
//   search_bench_catalogue DISCS FILES LIST
//
// Names as today's discs hold them, in the shares of
// scripts/make_named_tree.py: a photo archive (camera and phone names by
// year and event), music (artist, album, numbered tracks with titles, some
// artists in Cyrillic and Japanese), source-code projects and documents. A
// fixed seed: the same catalogue every time.

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "app/check_output.h"
#include "app/file_list_writer.h"
#include "drives/drive_tree.h"
#include "tables/table_context.h"

namespace {

// Word pool for event, album, track, project and file names; Random::words capitalises by
// subtracting 32 from the first byte, which works because every word here starts with a lowercase
// ASCII letter.
const char* const kWords[] = {
    "summer",  "winter",   "holiday", "beach", "mountain", "river",  "garden",  "family", "party",
    "wedding", "birthday", "concert", "trip",  "city",     "night",  "morning", "road",   "island",
    "lake",    "forest",   "snow",    "light", "dark",     "blue",   "red",     "golden", "silver",
    "little",  "big",      "old",     "new",   "last",     "first",  "home",    "away",   "long",
    "short",   "sweet",    "wild",    "quiet", "open",     "hidden", "broken"};
const char* const kArtists[] = {"The Midnight Owls",
                                "Anna Lindqvist",
                                "Los Hermanos",
                                "Kraftwerk Tribute Band",
                                "Мария Иванова",
                                "坂本 健",
                                "Ensemble Baroque de Paris",
                                "DJ Nova",
                                "Sigur Rós",
                                "The Quiet Room",
                                "Orchestra of the Age",
                                "Élodie Martin"};
const char* const kCodeDirs[] = {"src",     "include", "lib",      "test", "tests", "docs", "tools",
                                 "scripts", "cmake",   "examples", "app",  "core",  "util"};
const char* const kCodeExts[] = {".c",  ".h",  ".cpp", ".hpp",  ".py", ".js",
                                 ".ts", ".rs", ".go",  ".java", ".md"};
const char* const kCodeFixed[] = {"Makefile",   "README.md", "CMakeLists.txt", "LICENSE",
                                  ".gitignore", "setup.py",  "package.json",   "Cargo.toml",
                                  "main.c",     "index.js"};
const char* const kDocKinds[] = {"Invoice",   "Letter",   "Report", "Minutes",
                                 "Statement", "Contract", "Notes"};
const char* const kDocExts[] = {".pdf", ".docx", ".odt", ".xlsx", ".txt"};
const char* const kMusicExts[] = {".flac", ".mp3", ".ogg", ".m4a"};
// Joins the words of a source file's name with an underscore, a hyphen or nothing, e.g.
// "hidden_lake.py" or "hiddenlake.py".
const char* const kSeparators[] = {"_", "-", ""};

// Each draw depends only on the seed and on how many draws came before, so changing the order of
// calls in the generators changes the whole catalogue.
class Random {
 public:
  explicit Random(unsigned seed) : engine_(seed) {}
  // A number from low to high, both included; high must not be below low. Example: between(1, 12)
  // takes the engine's output modulo 12 and adds 1.
  int between(int low, int high) {
    return low + static_cast<int>(engine_() % static_cast<unsigned>(high - low + 1));
  }
  template <typename T, size_t N>
  const T& pick(const T (&items)[N]) {
    return items[engine_() % N];
  }
  // Draws a word count in [low, high], then that many words joined by separator; with a low of 0
  // the result can be empty.
  std::string words(int low, int high, const char* separator = " ", bool title = false) {
    std::string text;
    for (int i = between(low, high); i > 0; --i) {
      if (!text.empty()) text += separator;
      std::string word = pick(kWords);
      if (title) word[0] = static_cast<char>(word[0] - 32);
      text += word;
    }
    return text;
  }

 private:
  std::mt19937 engine_;
};

// printf-style formatting into a 256-byte buffer; snprintf cuts longer results at 255 characters.
std::string format(const char* pattern, auto... values) {
  char text[256];
  std::snprintf(text, sizeof text, pattern, values...);
  return text;
}

// One disc's tree in memory: folders by path ("" the root), each with its
// entries in the order they were made.
class DiscTree : public drives::DriveTree {
 public:
  // Adds a file below the folder given as parts, creating each missing folder on the way: each
  // level's key is its parent's key plus "/part", so Photos/2019 is stored under "/Photos/2019"
  // and its directory entry goes into "/Photos". A new folder takes the modified time of the file
  // that made it.
  void add(const std::vector<std::string>& folder, const std::string& name, std::uint64_t size,
           std::int64_t modified) {
    std::string path;
    for (const std::string& part : folder) {
      std::string inner = path + "/" + part;
      if (!folders_.count(inner)) {
        // Marks the folder as known, so later files in it add no second directory entry to its
        // parent.
        folders_[inner];
        folders_[path].push_back(entry(part, 0, modified, true));
      }
      path = inner;
    }
    folders_[path].push_back(entry(name, size, modified, false));
  }
  // Every folder and file as a whole path below prefix, one a line.
  void write(const std::string& prefix, FILE* list) const {
    // The map is ordered, so folders come out in byte order of their paths; each folder's own line
    // comes first, then its files in the order added, while subfolders print under their own key.
    // The root "" prints no line of its own.
    for (const auto& [path, entries] : folders_) {
      if (!path.empty()) std::fprintf(list, "%s%s\n", prefix.c_str(), path.c_str());
      for (const drives::DriveEntry& e : entries)
        if (!e.isDirectory)
          std::fprintf(list, "%s%s/%s\n", prefix.c_str(), path.c_str(), e.hostName.c_str());
    }
  }

  // Gives the walker the entries of the folder it stands in, found by the same "/a/b" key that
  // add() builds.
  platform::Result<void> list(std::vector<drives::DriveEntry>& entries) override {
    entries = folders_[current()];
    return {};
  }
  // enter and leave must pair up: path_ is a stack of the hostName of each folder entered, and
  // current() joins it into the key.
  platform::Result<void> enter(const drives::DriveEntry& directory) override {
    path_.push_back(directory.hostName);
    return {};
  }
  void leave() override { path_.pop_back(); }
  std::int64_t rootModified() const override { return 1700000000; }

 private:
  static drives::DriveEntry entry(const std::string& name, std::uint64_t size,
                                  std::int64_t modified, bool directory) {
    return {drives::dosEntryName(name), name, size, modified, directory, true};
  }
  std::string current() const {
    std::string text;
    for (const std::string& part : path_) text += "/" + part;
    return text;
  }
  std::map<std::string, std::vector<drives::DriveEntry>> folders_;
  std::vector<std::string> path_;
};

// Discards everything indexDisc reports, so the run writes nothing to the console while discs are
// indexed.
class QuietOutput : public CheckOutput {
 public:
  void newLine() override {}
  void write(std::string_view) override {}
};

// Fills one share of a disc: each generator loops while budget is above zero, and add() counts one
// down per file; folders do not count.
struct Maker {
  Random& random;
  DiscTree& tree;
  int budget;

  std::int64_t time(int year) {
    // A moment within the given year's step from 1970: year 2003 gives 33 × 31556952 plus a random
    // offset below one step.
    return (static_cast<std::int64_t>(year) - 1970) * 31556952 + random.between(0, 31556951);
  }
  std::uint64_t size(std::uint64_t low, std::uint64_t high) {
    // A draw from 0 to 2^30 taken modulo the width: size(100, 20000) keeps the draw modulo 19901
    // and adds 100.
    return low + static_cast<std::uint64_t>(random.between(0, 1 << 30)) % (high - low + 1);
  }
  void add(const std::vector<std::string>& folder, const std::string& name, std::uint64_t bytes,
           std::int64_t modified) {
    tree.add(folder, name, bytes, modified);
    --budget;
  }

  // Events of 20 to 200 pictures in Photos/<year>/<year-month Title>, each event keeping one of
  // four naming styles; the count is capped by the budget, so photos stop at exactly zero.
  void photos() {
    while (budget > 0) {
      int year = random.between(2003, 2024);
      std::string event =
          format("%d-%02d %s", year, random.between(1, 12), random.words(1, 3, " ", true).c_str());
      std::vector<std::string> folder{"Photos", std::to_string(year), event};
      int style = random.between(0, 3);
      for (int i = std::min(budget, random.between(20, 200)); i > 0; --i) {
        std::string name;
        if (style == 0)
          name = format("DSC%05d.JPG", random.between(0, 99999));
        else if (style == 1)
          name = format("IMG_%04d.JPG", random.between(0, 9999));
        else if (style == 2)
          name = format("IMG_%d%02d%02d_%02d%02d%02d.jpg", year, random.between(1, 12),
                        random.between(1, 28), random.between(0, 23), random.between(0, 59),
                        random.between(0, 59));
        else
          name = format("PXL_%d%02d%02d_%09d.jpg", year, random.between(1, 12),
                        random.between(1, 28), random.between(0, 999999999));
        add(folder, name, size(800000, 9000000), time(year));
      }
    }
  }
  void music() {
    while (budget > 0) {
      std::string artist = random.pick(kArtists);
      int year = random.between(1965, 2024);
      std::string album = random.words(1, 4, " ", true) + format(" (%d)", year);
      std::vector<std::string> folder{"Music", artist, album};
      std::string ext = random.pick(kMusicExts);
      // Tracks are capped at the budget, but cover.jpg follows them regardless, so this share can
      // end one below zero; main counts that in made.
      int tracks = std::min(budget, random.between(8, 16));
      for (int t = 1; t <= tracks; ++t)
        add(folder, format("%02d - %s%s", t, random.words(1, 5, " ", true).c_str(), ext.c_str()),
            size(3000000, 60000000), time(std::max(year, 1990)));
      add(folder, "cover.jpg", size(50000, 900000), time(std::max(year, 1990)));
    }
  }
  void code() {
    while (budget > 0) {
      std::string project = random.words(1, 2, "-");
      int year = random.between(2005, 2024);
      // Adds the first n names of kCodeFixed, n from 3 to 10, last index first, straight into the
      // project folder; Makefile, README.md and CMakeLists.txt go into each project unless the
      // budget runs out first.
      for (int i = random.between(3, static_cast<int>(std::size(kCodeFixed))) - 1;
           i >= 0 && budget > 0; --i)
        add({"Projects", project}, kCodeFixed[i], size(100, 20000), time(year));
      // 5 to 40 folders of 1 to 3 levels from kCodeDirs, each with 3 to 25 files; a folder can
      // come up twice in a project, and its files then join the same list.
      for (int d = random.between(5, 40); d > 0 && budget > 0; --d) {
        std::vector<std::string> folder{"Projects", project};
        for (int depth = random.between(1, 3); depth > 0; --depth)
          folder.push_back(random.pick(kCodeDirs));
        for (int f = random.between(3, 25); f > 0 && budget > 0; --f)
          add(folder, random.words(1, 3, random.pick(kSeparators)) + random.pick(kCodeExts),
              size(100, 200000), time(year));
      }
    }
  }
  void documents() {
    while (budget > 0) {
      int year = random.between(1998, 2024);
      std::string kind = random.pick(kDocKinds);
      std::vector<std::string> folder{"Documents", std::to_string(year), kind + "s"};
      for (int i = std::min(budget, random.between(5, 60)); i > 0; --i) {
        // With no words drawn, the name ends in "<kind> " and the loop below trims the space,
        // giving e.g. "2011-03-07 Invoice.pdf".
        std::string name = format("%d-%02d-%02d %s %s", year, random.between(1, 12),
                                  random.between(1, 28), kind.c_str(), random.words(0, 3).c_str());
        while (name.back() == ' ') name.pop_back();
        add(folder, name + random.pick(kDocExts), size(10000, 5000000), time(year));
      }
    }
  }
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fputs("usage: search_bench_catalogue DISCS FILES LIST\n", stderr);
    return 2;
  }
  // atol yields 0 for a non-number, which makes no discs, or discs with no files.
  long discs = std::atol(argv[1]), files = std::atol(argv[2]);
  std::filesystem::create_directories("DISKINFO");
  FILE* list = std::fopen(argv[3], "w");
  if (!list) return 1;
  // A 1 MiB static buffer with full buffering, so the list, one line per entry, goes out in large
  // blocks.
  static char listBuffer[1 << 20];
  std::setvbuf(list, listBuffer, _IOFBF, sizeof listBuffer);
  std::string failure;
  // The table layer reports failures through this hook; the first report is kept and printed with
  // the exception that ends the run.
  setTableReport(*tableContext(), [&failure](const TableFailure& report) {
    if (failure.empty()) failure = report.text();
  });
  QuietOutput output;
  for (long disc = 0; disc < discs; ++disc) {
    // Seeded by disc number: each disc differs from the others, yet disc 5 is the same on every
    // run with the same FILES, whatever DISCS is.
    Random random(static_cast<unsigned>(42 + disc));
    DiscTree tree;
    // Percent shares of photos, music and code; with FILES 1000 their budgets are 350, 250 and
    // 300, and documents take what is left of 1000 after the files actually made.
    int share[] = {35, 25, 30, 10};
    int made = 0;
    for (int kind = 0; kind < 4; ++kind) {
      int budget =
          kind == 3 ? static_cast<int>(files) - made : static_cast<int>(files * share[kind] / 100);
      Maker maker{random, tree, budget};
      if (kind == 0) maker.photos();
      if (kind == 1) maker.music();
      if (kind == 2) maker.code();
      if (kind == 3) maker.documents();
      // Counts what the generator really made, a music overshoot below zero included, so the
      // documents' budget is what remains of FILES.
      made += budget - maker.budget;
    }
    // Disc 7 is named CD000007, the name of both its table and the top folder of its lines in
    // LIST.
    std::string name = format("CD%06ld", disc);
    try {
      // Any exception stops the whole run with exit status 1, naming the disc and the first table
      // failure reported.
      indexDisc("DISKINFO\\" + name + ".DBF", 'E', tree, output);
    } catch (const std::exception& error) {
      std::fprintf(stderr, "search_bench_catalogue: %s: %s %s\n", name.c_str(), error.what(),
                   failure.c_str());
      return 1;
    }
    // The disc's lines are written after its table, from the same tree, so LIST holds the entries
    // that were indexed.
    tree.write("/" + name, list);
  }
  // The buffered tail of the list is flushed here, so a failing close gives exit status 1.
  return std::fclose(list) == 0 ? 0 : 1;
}
