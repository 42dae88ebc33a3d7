// Writes a catalogue for the cdindex-find benchmark into the working
// directory: DISCS file lists of FILES records each (DISKINFO/CD000000.DBF
// on, with their FILENAME tag) and a changer table whose records name them,
// as the batch check would leave them, straight through the engine.
//
//   find_bench_catalogue DISCS FILES
//
// Names are random, eight characters and an extension from a short list;
// every disc also holds SETUP1.EXE .. SETUP4.EXE, the files the benchmark
// looks for.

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

void put(engine::Table& table, const char* field, const std::string& text) {
  engine::Field* f = table.field(field);
  std::string value = text;
  value.resize(f->length(), ' ');
  std::memcpy(f->ptr(), value.data(), f->length());
}

std::string rightAligned(long value, size_t width) {
  std::string text = std::to_string(value);
  return std::string(text.size() < width ? width - text.size() : 0, ' ') + text;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fputs("usage: find_bench_catalogue DISCS FILES\n", stderr);
    return 2;
  }
  long discs = std::atol(argv[1]), files = std::atol(argv[2]);
  std::filesystem::create_directories("DISKINFO");
  std::filesystem::create_directories("CTL");
  engine::OpenOptions writing;
  writing.replaceExisting = true;
  writing.indexAppendBuffer = size_t(1) << 20;
  std::mt19937 random(42);
  const char* extensions[] = {".TXT", ".EXE", ".DLL", ".HLP", ".DAT", ".BMP", ".WAV", ".DOC"};
  const char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_";
  std::vector<engine::FieldSpec> fields = {
      {"FILENAME", 'C', 12, 0}, {"PATH", 'C', 45, 0}, {"SIZE", 'N', 8, 0}, {"DATE", 'D', 8, 0}};
  std::vector<engine::TagSpec> tags = {{"FILENAME", "FILENAME", "", false, false}};

  for (long disc = 0; disc < discs; ++disc) {
    char name[64];
    std::snprintf(name, sizeof name, "DISKINFO/CD%06ld.DBF", disc);
    std::unique_ptr<engine::Table> table;
    if (!engine::create(name, fields, &tags, writing, table).ok()) {
      std::fprintf(stderr, "find_bench_catalogue: cannot create %s\n", name);
      return 1;
    }
    for (long i = 0; i < files; ++i) {
      std::string file;
      if (i % (files / 4 + 1) == 7) {
        file = "SETUP" + std::to_string(i / (files / 4 + 1) + 1) + ".EXE";
      } else {
        size_t length = 3 + random() % 6;
        for (size_t k = 0; k < length; ++k) file += letters[random() % (sizeof letters - 1)];
        file += extensions[random() % 8];
      }
      if (!table->appendStart().ok()) return 1;
      table->blank();
      put(*table, "FILENAME", file);
      put(*table, "PATH",
          "\\DIR" + std::to_string(i / 50 % 40) + "\\SUB" + std::to_string(i / 50) + "\\");
      put(*table, "SIZE", rightAligned(static_cast<long>(random() % 5000000), 8));
      put(*table, "DATE",
          "1998" + std::string(i % 12 < 9 ? "0" : "") + std::to_string(i % 12 + 1) + "15");
      if (!table->append().ok()) {
        std::fprintf(stderr, "find_bench_catalogue: cannot write %s\n", name);
        return 1;
      }
    }
    if (!table->close().ok()) return 1;
  }

  std::vector<engine::FieldSpec> changerFields = {
      {"DRIVELTR", 'C', 1, 0}, {"DISKNUM", 'N', 3, 0}, {"NDXFILE", 'C', 12, 0}};
  std::unique_ptr<engine::Table> changers;
  if (!engine::create("CTL/_MDC.DBF", changerFields, nullptr, writing, changers).ok()) return 1;
  for (long disc = 0; disc < discs; ++disc) {
    char file[64];
    std::snprintf(file, sizeof file, "CD%06ld.DBF", disc);
    if (!changers->appendStart().ok()) return 1;
    changers->blank();
    put(*changers, "DRIVELTR", disc < 100 ? "E" : "F");
    put(*changers, "DISKNUM", rightAligned(disc % 100 + 1, 3));
    put(*changers, "NDXFILE", file);
    if (!changers->append().ok()) return 1;
  }
  return changers->close().ok() ? 0 : 1;
}
