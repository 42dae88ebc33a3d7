/*
 * Cuts each fuzz input into a table part and a companion part, and keeps one scratch directory per
 * process where targets write those parts and name their tables. setUp must run first: put and
 * tableName build their paths from the name it stores, and an exit handler removes the directory.
 */
#include "fuzz_files.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>

namespace fuzz {

Parts split(const uint8_t* data, size_t size) {
  const char* bytes = reinterpret_cast<const char*>(data);
  if (size < 4) return {std::string_view(bytes, size), {}};
  uint32_t n = uint32_t{data[0]} | uint32_t{data[1]} << 8 | uint32_t{data[2]} << 16 |
               uint32_t{data[3]} << 24;
  // With bytes 03 00 00 00 then "ABCDE", n is 3: the table is "ABC" and the companion "DE".
  if (n > size - 4) return {std::string_view(bytes, size), {}};
  return {std::string_view(bytes + 4, n), std::string_view(bytes + 4 + n, size - 4 - n)};
}

namespace {

// Upper case, as the tables' names in it.
std::string& scratch() {
  static std::string name;
  return name;
}

void removeScratch() {
  std::error_code ignored;
  std::filesystem::remove_all(scratch(), ignored);
}

}  // namespace

void setUp() {
  std::random_device random;
  scratch() = "FUZZ" + std::to_string(random() % 1000000);
  std::filesystem::create_directories(scratch());
  std::atexit(removeScratch);
  if (!std::freopen("/dev/null", "r", stdin)) std::perror("stdin");
  if (!std::freopen("/dev/null", "w", stdout)) std::perror("stdout");
}

std::string tableName(const std::string& name) {
  return scratch() + "/" + name + ".DBF";
}

void put(const std::string& name, std::string_view bytes) {
  std::string path = scratch() + "/" + name;
  // Removing the file on empty bytes means a file left by the previous input never pairs with this
  // input's table.
  if (bytes.empty()) {
    std::error_code ignored;
    std::filesystem::remove(path, ignored);
    return;
  }
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace fuzz
