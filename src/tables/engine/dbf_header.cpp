/*
 * Reads, checks and writes the header of a dBASE-family table: a fixed part, then field
 * descriptors up to a terminator byte, then, for Visual FoxPro, a backlink area. readHeader reads
 * the fixed part alone to learn the header length, then reads that many bytes and passes them to
 * parseHeader. parseHeader checks the version, each descriptor's width and decimals, that field
 * widths add up to the record length, and that the file holds every record. buildHeader lays out a
 * header from a field list and a date, with the little-endian helpers serving both directions.
 */
#include "tables/engine/dbf_header.h"

#include <algorithm>
#include <cstring>

#include "platform/ascii.h"

namespace engine {

namespace {

// Only these first bytes are accepted; any other makes parseHeader reject the file as not a table.
bool knownVersion(uint8_t v) {
  switch (v) {
    case 0x02:
    case 0x03:
    case 0x30:
    case 0x31:
    case 0x32:
    case 0x43:
    case 0x63:
    case 0x83:
    case 0x8B:
    case 0xCB:
    case 0xF5:
    case 0xFB:
      return true;
    default:
      return false;
  }
}

// Widths a field of this type may have; other writers' types are taken as
// raw bytes of any width a byte can hold, 255 excepted (no FoxPro field is
// that wide, and it is the usual value of a wiped byte).
bool widthFits(char type, unsigned length, bool visualFoxPro) {
  switch (type) {
    case 'D':
      return length == 8;
    case 'L':
      return length == 1;
    case 'M':
    case 'G':
      return length == 10 || (visualFoxPro && length == 4);
    case 'I':
      return length == 4;
    case 'T':
    case 'Y':
      return length == 8;
    case 'B':  // a double in Visual FoxPro, a binary memo in dBASE
      return length == 8 || length == 10;
    default:
      return length >= 1 && length <= 254;
  }
}

}  // namespace

// Least significant byte first: bytes 01 02 00 00 give 0x0201, that is 513.
uint32_t readU32le(const unsigned char* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}
uint16_t readU16le(const unsigned char* p) {
  return static_cast<uint16_t>(p[0] | p[1] << 8);
}
void writeU32le(unsigned char* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}
void writeU16le(unsigned char* p, uint16_t v) {
  p[0] = static_cast<unsigned char>(v);
  p[1] = static_cast<unsigned char>(v >> 8);
}

// Fills only the fixed-part fields; readHeader uses it on a probe to size its read before the full
// parse.
void parseFixedPart(const unsigned char* bytes, DbfHeader& out) {
  out.version = bytes[0];
  out.recordCount = readU32le(bytes + 4);
  out.headerLength = readU16le(bytes + 8);
  out.recordLength = readU16le(bytes + 10);
  out.flags = bytes[28];
}

int parseHeader(const unsigned char* bytes, size_t length, uint64_t fileSize, DbfHeader& out,
                std::string& why) {
  auto bad = [&](const char* reason) {
    why = reason;
    return static_cast<int>(kErrData);
  };
  // Checked before parseFixedPart, which reads up to byte 28 of the buffer.
  if (length < DbfHeader::kFixedSize) return bad("File is shorter than a table header");
  parseFixedPart(bytes, out);
  out.fields.clear();
  if (!knownVersion(out.version)) return bad("Not a table file");
  // Bounding by both the file and the buffer keeps every descriptor read inside bytes.
  if (out.headerLength > fileSize || out.headerLength > length)
    return bad("Header length beyond the end of the file");
  // The smallest header holds the fixed part, one descriptor and the terminator.
  if (out.headerLength < DbfHeader::kFixedSize + DbfHeader::kDescriptorSize + 1)
    return bad("Header too short for one field");
  if (out.recordLength < 2) return bad("Record length too small");

  // Descriptors run from byte 32 up to the terminator. 0x0A is taken as a
  // terminator too: some copies passed through a line-end conversion.
  size_t pos = DbfHeader::kFixedSize;
  // Offsets start at 1, so a record's first byte lies in no field; a record length of 2 leaves
  // room for one field of width 1.
  unsigned offset = 1;
  for (;;) {
    if (pos >= out.headerLength) return bad("No terminator after the field descriptors");
    if (bytes[pos] == 0x0D || bytes[pos] == 0x0A) break;
    if (pos + DbfHeader::kDescriptorSize > out.headerLength)
      return bad("Field descriptor cut off by the header length");
    const unsigned char* d = bytes + pos;
    FieldInfo f;
    // A name ends at its first zero byte or after 11 bytes, and is upper-cased.
    for (size_t i = 0; i < 11 && d[i] != 0; ++i)
      f.name += platform::asciiUpper(static_cast<char>(d[i]));
    if (f.name.empty()) return bad("Field without a name");
    f.type = platform::asciiUpper(static_cast<char>(d[11]));
    f.length = d[16];
    f.decimals = (f.type == 'N' || f.type == 'F') ? d[17] : 0;
    if (!widthFits(f.type, f.length, out.visualFoxPro())) return bad("Field width out of range");
    // Decimals must be below the width unless zero: width 5 with 4 decimals passes, width 5 with 5
    // fails.
    if (f.decimals >= f.length && f.decimals != 0) return bad("Field decimals out of range");
    f.offset = offset;
    offset += f.length;
    // Widths 4 and 6 give offsets 1 and 5, and offset ends at 11, which must not pass the record
    // length.
    if (offset > out.recordLength) return bad("Fields longer than the record length");
    out.fields.push_back(std::move(f));
    pos += DbfHeader::kDescriptorSize;
  }
  if (out.fields.empty()) return bad("Table without fields");
  // The fields must fill the record exactly, not merely fit in it.
  if (offset != out.recordLength) return bad("Record length does not match the fields");
  // The backlink area must fit after the terminator byte.
  if (out.visualFoxPro() && pos + 1 + DbfHeader::kBacklinkSize > out.headerLength)
    return bad("Header length too short for the backlink area");
  // Computed in 64 bits, since a 32-bit count times a 16-bit length can pass 32 bits.
  uint64_t needed = out.headerLength + static_cast<uint64_t>(out.recordCount) * out.recordLength;
  if (needed > fileSize) return bad("Record count beyond the end of the file");
  return 0;
}

int readHeader(const platform::File& file, uint64_t fileSize, DbfHeader& header,
               std::vector<unsigned char>& bytes, std::string& why) {
  unsigned char fixed[DbfHeader::kFixedSize];
  if (fileSize < sizeof fixed || !file.readAt(0, fixed, sizeof fixed)) {
    why = "File is shorter than a table header";
    return kErrData;
  }
  DbfHeader probe;
  parseFixedPart(fixed, probe);
  if (probe.headerLength > fileSize) {
    why = "Header length beyond the end of the file";
    return kErrData;
  }
  // At least the fixed size is read, so a too-small header length is still rejected by parseHeader
  // with its own reason.
  bytes.resize(std::max<size_t>(probe.headerLength, sizeof fixed));
  if (!file.readAt(0, bytes.data(), bytes.size())) return kErrRead;
  if (parseHeader(bytes.data(), bytes.size(), fileSize, header, why) != 0) return kErrData;
  bytes.resize(header.headerLength);
  return 0;
}

std::string buildHeader(const DbfHeader& header, int year, int month, int day) {
  // One descriptor per field plus the terminator; no backlink area is written.
  size_t length = DbfHeader::kFixedSize + DbfHeader::kDescriptorSize * header.fields.size() + 1;
  std::string out(length, '\0');
  auto* b = reinterpret_cast<unsigned char*>(out.data());
  b[0] = header.version;
  // The year is stored as its offset from 1900 in one byte.
  b[1] = static_cast<unsigned char>(year - 1900);
  b[2] = static_cast<unsigned char>(month);
  b[3] = static_cast<unsigned char>(day);
  writeU32le(b + 4, header.recordCount);
  writeU16le(b + 8, static_cast<uint16_t>(length));
  writeU16le(b + 10, header.recordLength);
  b[28] = header.flags;
  b[29] = 0x01;  // code page 437: all our text is in it
  unsigned char* d = b + DbfHeader::kFixedSize;
  for (const auto& f : header.fields) {
    // At most 10 name bytes are copied; the rest of the zero-filled buffer keeps the name
    // zero-terminated.
    std::memcpy(d, f.name.data(), f.name.size() < 10 ? f.name.size() : 10);
    d[11] = static_cast<unsigned char>(f.type);
    writeU32le(d + 12, f.offset);
    d[16] = static_cast<unsigned char>(f.length);
    d[17] = static_cast<unsigned char>(f.decimals);
    d += DbfHeader::kDescriptorSize;
  }
  *d = 0x0D;
  return out;
}

}  // namespace engine
