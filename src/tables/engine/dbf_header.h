#pragma once
// The header of a DBF table: the 32 fixed bytes, the field descriptors, the
// terminator and, in Visual FoxPro tables, the backlink area. Parsing checks
// every number against the file's real size and against the others, so that
// nothing later reads past the file or sizes a buffer by an unchecked value.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/file.h"
#include "tables/engine/vocabulary.h"

namespace engine {

struct FieldInfo {
  std::string name;  // upper case, as stored up to its first NUL
  char type = 'C';
  unsigned offset = 0;  // in the record, the deletion byte being 0
  unsigned length = 0;
  unsigned decimals = 0;
};

struct DbfHeader {
  static constexpr size_t kFixedSize = 32;
  static constexpr size_t kDescriptorSize = 32;
  static constexpr size_t kBacklinkSize = 263;
  static constexpr unsigned kMaxFields = 255;
  static constexpr unsigned char kFlagProductionIndex = 0x01;

  uint8_t version = 0x03;
  uint32_t recordCount = 0;
  uint16_t headerLength = 0;
  uint16_t recordLength = 0;
  uint8_t flags = 0;
  std::vector<FieldInfo> fields;

  bool visualFoxPro() const { return version == 0x30 || version == 0x31 || version == 0x32; }
  // dBASE tables keep memos in a DBT file, which this engine does not read.
  bool dbtMemo() const { return version == 0x83 || version == 0x8B; }
};

// Reads the numbers of the first 32 bytes (at least kFixedSize available).
void parseFixedPart(const unsigned char* bytes, DbfHeader& out);

// Parses a whole header (headerLength bytes) of a file of fileSize bytes.
// Returns 0, or kErrData with a reason in why.
int parseHeader(const unsigned char* bytes, size_t length, uint64_t fileSize, DbfHeader& out,
                std::string& why);

// Reads and parses the header of an open table file of fileSize bytes into
// header, its bytes into bytes: the checks every reader of a table makes
// before it reads a record. 0, kErrData with a reason in why, or kErrRead
// (errno as the host left it).
int readHeader(const platform::File& file, uint64_t fileSize, DbfHeader& header,
               std::vector<unsigned char>& bytes, std::string& why);

// The bytes of a new table's header: version, date, counts, descriptors with
// real displacements, code page 437, the 0x0D terminator.
std::string buildHeader(const DbfHeader& header, int year, int month, int day);

// Little-endian helpers shared by the table code.
uint32_t readU32le(const unsigned char* p);
uint16_t readU16le(const unsigned char* p);
void writeU32le(unsigned char* p, uint32_t v);
void writeU16le(unsigned char* p, uint16_t v);

}  // namespace engine
