#pragma once
// What the fuzz targets share: the input's layout and a scratch directory.
//
// An input is a 4-byte little-endian length n, then n bytes of the table
// (DBF), then the bytes of its companion file (FPT or CDX). Inputs too short
// for the length, or with n beyond the input, are all table.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace fuzz {

struct Parts {
  std::string_view table;
  std::string_view companion;
};
Parts split(const uint8_t* data, size_t size);

// Once per process: makes a scratch directory below the working directory
// (libFuzzer keeps using paths relative to that, so it is not changed);
// sends the console report to nowhere and gives it no key to wait for.
void setUp();

// Writes a file of the scratch directory; empty bytes remove it.
void put(const std::string& name, std::string_view bytes);

// The host path of a table of the scratch directory ("FUZZ123/T.DBF").
std::string tableName(const std::string& name);

}  // namespace fuzz
