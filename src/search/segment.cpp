#include "search/segment.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
// The fast COVER trainer with fixed parameters is declared for static
// linking only, though the shared library exports it.
#define ZDICT_STATIC_LINKING_ONLY
#include <zdict.h>
#define ZSTD_STATIC_LINKING_ONLY
#include <zstd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>

#include "platform/fd_io.h"
#include "platform/file.h"
#include "search/checksum.h"
#include "search/kill_point.h"

extern "C" {
#include <roaring/roaring.h>
}

namespace search {

static_assert(std::endian::native == std::endian::little, "the index is written little-endian");

void BitmapFree::operator()(roaring_bitmap_t* bitmap) const {
  roaring_bitmap_free(bitmap);
}

namespace {

constexpr char kMagic[8] = {'C', 'D', 'X', 'S', 'E', 'G', '0', '1'};
// 2: the fences apart from the list of file lists, with their own checksum,
// so that a search that reads no list reads neither that nor the dictionary.
constexpr std::uint64_t kVersion = 2;
constexpr size_t kHeaderWords = 16;
constexpr size_t kHeaderBytes = kHeaderWords * 8;
constexpr size_t kEntryBytes = 24;
constexpr size_t kFenceEvery = 256;
constexpr size_t kMaxBlockBytes = size_t(1) << 20;
constexpr size_t kTrainBytes = size_t(256) << 10;
constexpr size_t kDictionaryBytes = size_t(64) << 10;
constexpr int kLevel = 3;
constexpr size_t kWriteBuffer = size_t(1) << 20;

enum HeaderWord {
  kMagicWord,
  kVersionWord,
  kFileLength,
  kRecordCount,
  kDiscCount,
  kBlockCount,
  kTrigramCount,
  kOffsetsOffset,
  kDiscsOffset,
  kDiscsLength,
  kDictOffset,
  kDictLength,
  kDirectoryOffset,
  kListsCheck,   // the list of file lists and the dictionary, as one
  kFencesCheck,  // the fences, which follow the dictionary
  kHeaderCheck
};

void putVarint(std::string& out, std::uint64_t value) {
  while (value >= 0x80) {
    out.push_back(static_cast<char>(value | 0x80));
    value >>= 7;
  }
  out.push_back(static_cast<char>(value));
}

void putText(std::string& out, std::string_view text) {
  putVarint(out, text.size());
  out.append(text);
}

template <typename T>
void putFixed(std::string& out, T value) {
  char bytes[sizeof(T)];
  std::memcpy(bytes, &value, sizeof(T));
  out.append(bytes, sizeof(T));
}

// Reading what was written, every length checked against what is left.
class Reader {
 public:
  Reader(const char* data, size_t length, const char* what)
      : begin_(data), p_(data), end_(data + length), what_(what) {}
  std::uint64_t varint() {
    std::uint64_t value = 0;
    for (int shift = 0; shift < 64; shift += 7) {
      if (p_ == end_) fail();
      unsigned char byte = static_cast<unsigned char>(*p_++);
      value |= std::uint64_t(byte & 0x7F) << shift;
      if ((byte & 0x80) == 0) return value;
    }
    fail();
  }
  std::string_view text() {
    std::uint64_t length = varint();
    return bytes(length);
  }
  std::string_view bytes(std::uint64_t length) {
    if (length > static_cast<std::uint64_t>(end_ - p_)) fail();
    std::string_view view(p_, length);
    p_ += length;
    return view;
  }
  template <typename T>
  T fixed() {
    T value;
    std::memcpy(&value, bytes(sizeof(T)).data(), sizeof(T));
    return value;
  }
  bool atEnd() const { return p_ == end_; }
  size_t offset() const { return static_cast<size_t>(p_ - begin_); }
  [[noreturn]] void fail() const { throw Damaged(std::string(what_) + " is damaged"); }

 private:
  const char* begin_;
  const char* p_;
  const char* end_;
  const char* what_;
};

// One entry of the list of file lists, as the writer puts it.
SegmentDisc decodeDisc(Reader& in) {
  SegmentDisc disc;
  disc.name = std::string(in.text());
  disc.stamp.size = in.fixed<std::uint64_t>();
  disc.stamp.modifiedNs = in.fixed<std::int64_t>();
  disc.records = in.fixed<std::uint32_t>();
  disc.firstBlock = in.fixed<std::uint32_t>();
  disc.blocks = in.fixed<std::uint32_t>();
  disc.nameWidth = in.fixed<std::uint32_t>();
  disc.pathWidth = in.fixed<std::uint32_t>();
  disc.offsetsCheck = in.fixed<std::uint64_t>();
  return disc;
}

bool readAt(int fd, std::uint64_t offset, void* buffer, size_t length) {
  return platform::readFullyAt(fd, offset, buffer, length).ok();
}

std::uint32_t entryCheck(const char* entry, std::uint64_t index) {
  return static_cast<std::uint32_t>(checksum(entry, 20, index + 1));
}

// Every trigram's posting list while a segment is written: the blocks
// holding it, ascending, in a table addressed by the trigram's bytes.
class Postings {
 public:
  void add(Trigram trigram, std::uint32_t block) {
    auto& page = pages_[trigram >> 12];
    if (!page) page.reset(new std::uint32_t[1 << 12]());
    std::uint32_t& slot = page[trigram & 0xFFF];
    if (slot == 0) {
      lists_.emplace_back();
      trigrams_.push_back(trigram);
      slot = static_cast<std::uint32_t>(lists_.size());
    }
    std::vector<std::uint32_t>& list = lists_[slot - 1];
    // Blocks come in ascending order: a trigram seen again in the same
    // block is there already.
    if (list.empty() || list.back() != block) list.push_back(block);
  }
  // (trigram, blocks) in trigram order.
  template <typename Take>
  void each(Take take) const {
    std::vector<std::uint32_t> order(trigrams_.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = static_cast<std::uint32_t>(i);
    std::sort(order.begin(), order.end(),
              [this](std::uint32_t a, std::uint32_t b) { return trigrams_[a] < trigrams_[b]; });
    for (std::uint32_t i : order) take(trigrams_[i], lists_[i]);
  }
  size_t size() const { return trigrams_.size(); }

 private:
  std::vector<std::unique_ptr<std::uint32_t[]>> pages_ =
      std::vector<std::unique_ptr<std::uint32_t[]>>(1 << 12);
  std::vector<std::vector<std::uint32_t>> lists_;
  std::vector<Trigram> trigrams_;
};

// A posting list in the smallest of three forms, told by its first byte:
// the gaps between block numbers as varints, a bitset over every block of
// the segment, or a portable roaring bitmap (long runs).
enum PostingForm : char { kGaps = 'G', kBitset = 'B', kRoaring = 'R' };

void encodePosting(const std::vector<std::uint32_t>& blocks, size_t blockCount, std::string& out) {
  out.assign(1, kGaps);
  std::uint32_t last = 0;
  for (size_t i = 0; i < blocks.size(); ++i) {
    putVarint(out, i == 0 ? blocks[i] : blocks[i] - last);
    last = blocks[i];
  }
  size_t bitsetBytes = 1 + (blockCount + 7) / 8;
  if (bitsetBytes < out.size()) {
    out.assign(bitsetBytes, '\0');
    out[0] = kBitset;
    for (std::uint32_t block : blocks)
      out[1 + block / 8] = static_cast<char>(out[1 + block / 8] | (1 << (block % 8)));
  }
  roaring_bitmap_t* bitmap = roaring_bitmap_of_ptr(blocks.size(), blocks.data());
  roaring_bitmap_run_optimize(bitmap);
  size_t roaringBytes = roaring_bitmap_portable_size_in_bytes(bitmap);
  if (roaringBytes + 1 < out.size()) {
    out.assign(roaringBytes + 1, '\0');
    out[0] = kRoaring;
    out.resize(1 + roaring_bitmap_portable_serialize(bitmap, out.data() + 1));
  }
  roaring_bitmap_free(bitmap);
}

// Null when the bytes are not a posting list over blockCount blocks.
roaring_bitmap_t* decodePosting(const std::string& bytes, std::uint64_t blockCount) {
  if (bytes.empty()) return nullptr;
  if (bytes[0] == kRoaring) {
    roaring_bitmap_t* bitmap =
        roaring_bitmap_portable_deserialize_safe(bytes.data() + 1, bytes.size() - 1);
    if (bitmap && !roaring_bitmap_is_empty(bitmap) &&
        roaring_bitmap_maximum(bitmap) >= blockCount) {
      roaring_bitmap_free(bitmap);
      return nullptr;
    }
    return bitmap;
  }
  std::vector<std::uint32_t> blocks;
  if (bytes[0] == kBitset) {
    if (bytes.size() != 1 + (blockCount + 7) / 8) return nullptr;
    for (std::uint64_t b = 0; b < blockCount; ++b)
      if (bytes[1 + b / 8] & (1 << (b % 8))) blocks.push_back(static_cast<std::uint32_t>(b));
  } else if (bytes[0] == kGaps) {
    Reader in(bytes.data() + 1, bytes.size() - 1, "a posting list");
    std::uint64_t block = 0;
    try {
      for (bool first = true; !in.atEnd(); first = false) {
        std::uint64_t gap = in.varint();
        if (!first && gap == 0) return nullptr;
        block += gap;
        if (block >= blockCount) return nullptr;
        blocks.push_back(static_cast<std::uint32_t>(block));
      }
    } catch (const Damaged&) {
      return nullptr;
    }
  } else {
    return nullptr;
  }
  return roaring_bitmap_of_ptr(blocks.size(), blocks.data());
}

}  // namespace

// ---------------------------------------------------------------- writing

struct SegmentWriter::State {
  std::string path;
  std::string dictionary;
  bool training;
  platform::File file;
  std::uint64_t offset = kHeaderBytes;  // where the next byte goes
  std::string pending;                  // written at the next flush
  ZSTD_CCtx* context = ZSTD_createCCtx();
  ZSTD_CDict* compressionDictionary = nullptr;
  bool finished = false;

  std::vector<SegmentDisc> discs;
  std::vector<std::uint64_t> blockOffsets;
  Postings postings;
  std::uint64_t records = 0;

  // The block being filled.
  std::string block;
  std::uint32_t blockRecords = 0;
  std::uint32_t lastNumber = 0;
  std::string lastPath;
  std::string compressed;
  std::string text;
  // The unpadded path whose trigrams the current block holds already.
  std::string indexedPath;

  // Blocks kept uncompressed until the dictionary is trained.
  std::vector<std::string> untrained;
  size_t untrainedBytes = 0;

  ~State() {
    ZSTD_freeCCtx(context);
    ZSTD_freeCDict(compressionDictionary);
  }

  void write(std::string_view bytes) {
    pending.append(bytes);
    if (pending.size() >= kWriteBuffer) flush();
  }
  void flush() {
    if (pending.empty()) return;
    killPoint();
    if (!file.writeAt(offset, pending.data(), pending.size()))
      throw WriteFailed("cannot write " + path);
    offset += pending.size();
    pending.clear();
  }
  std::uint64_t position() const { return offset + pending.size(); }

  void useDictionary() {
    ZSTD_CCtx_reset(context, ZSTD_reset_session_and_parameters);
    ZSTD_CCtx_setParameter(context, ZSTD_c_compressionLevel, kLevel);
    ZSTD_CCtx_setParameter(context, ZSTD_c_checksumFlag, 1);
    ZSTD_CCtx_setParameter(context, ZSTD_c_contentSizeFlag, 1);
    ZSTD_CCtx_setParameter(context, ZSTD_c_forceAttachDict, ZSTD_dictForceAttach);
    if (!dictionary.empty()) {
      compressionDictionary = ZSTD_createCDict(dictionary.data(), dictionary.size(), kLevel);
      ZSTD_CCtx_refCDict(context, compressionDictionary);
    }
  }

  void compressAndWrite(const std::string& raw) {
    std::string& out = compressed;
    if (out.size() < ZSTD_compressBound(raw.size())) out.resize(ZSTD_compressBound(raw.size()));
    size_t length = ZSTD_compress2(context, out.data(), out.size(), raw.data(), raw.size());
    if (ZSTD_isError(length))
      throw WriteFailed(std::string("cannot compress: ") + ZSTD_getErrorName(length));
    blockOffsets.push_back(position());
    write(std::string_view(out.data(), length));
  }

  void train() {
    training = false;
    std::string samples;
    std::vector<size_t> sizes;
    for (const std::string& raw : untrained) {
      samples += raw;
      sizes.push_back(raw.size());
    }
    dictionary.assign(kDictionaryBytes, '\0');
    // Parameters fixed (segments of file names are all alike): searching
    // for the best ones costs five times as much for a dictionary no better.
    ZDICT_fastCover_params_t parameters{};
    parameters.k = 2000;
    parameters.d = 8;
    parameters.f = 20;
    parameters.accel = 1;
    parameters.zParams.compressionLevel = kLevel;
    size_t length = untrained.size() < 64
                        ? 0
                        : ZDICT_trainFromBuffer_fastCover(
                              dictionary.data(), dictionary.size(), samples.data(), sizes.data(),
                              static_cast<unsigned>(sizes.size()), parameters);
    if (length == 0 || ZDICT_isError(length))
      dictionary.clear();  // too little to learn from: plain frames
    else
      dictionary.resize(length);
    useDictionary();
    for (const std::string& raw : untrained) compressAndWrite(raw);
    untrained.clear();
    untrainedBytes = 0;
  }

  void endBlock() {
    if (blockRecords == 0) return;
    // The block's number, list and record count lead its content.
    std::string raw;
    std::uint32_t number = static_cast<std::uint32_t>(blockOffsets.size() + untrained.size());
    putVarint(raw, number);
    putVarint(raw, discs.size() - 1);
    putVarint(raw, blockRecords);
    raw += block;
    ++discs.back().blocks;
    block.clear();
    blockRecords = 0;
    lastNumber = 0;
    lastPath.clear();
    indexedPath.clear();
    if (training) {
      untrainedBytes += raw.size();
      untrained.push_back(std::move(raw));
      if (untrainedBytes >= kTrainBytes) train();
    } else {
      compressAndWrite(raw);
    }
  }
};

SegmentWriter::SegmentWriter(std::string hostPath, std::string dictionary) : state_(new State) {
  State& s = *state_;
  s.path = std::move(hostPath);
  s.dictionary = std::move(dictionary);
  s.training = s.dictionary.empty();
  if (!s.training) s.useDictionary();
  if (!s.file.open(s.path, platform::File::Mode::kCreateTruncate))
    throw WriteFailed("cannot create " + s.path);
}

SegmentWriter::~SegmentWriter() {
  if (!state_->finished) {
    state_->file.close();
    ::unlink(state_->path.c_str());
  }
}

std::uint64_t SegmentWriter::records() const {
  return state_->records;
}

void SegmentWriter::beginDisc(const std::string& name, const ListStamp& stamp) {
  State& s = *state_;
  SegmentDisc disc;
  disc.name = name;
  disc.stamp = stamp;
  disc.firstBlock = static_cast<std::uint32_t>(s.blockOffsets.size() + s.untrained.size());
  s.discs.push_back(std::move(disc));
}

void SegmentWriter::add(const Record& record) {
  State& s = *state_;
  putVarint(s.block, record.number - s.lastNumber);
  s.lastNumber = record.number;
  putText(s.block, record.name);
  if (s.blockRecords > 0 && record.path == s.lastPath) {
    putVarint(s.block, 0);
  } else {
    putVarint(s.block, record.path.size() + 1);
    s.block.append(record.path);
    s.lastPath.assign(record.path);
  }
  putText(s.block, record.size);
  putText(s.block, record.date);
  // What a query's literals are found in: the path and name without their
  // padding, folded. Blanks at the front are a value's own; in case a
  // search ever drops them, the text without them is indexed too.
  SegmentDisc& disc = s.discs.back();
  if (disc.records == 0) {
    disc.nameWidth = record.nameWidth;
    disc.pathWidth = record.pathWidth;
  }
  std::uint32_t block = static_cast<std::uint32_t>(s.blockOffsets.size() + s.untrained.size());
  std::string_view path = record.path, name = record.name;
  auto unpadded = [](std::string_view& text) {
    while (!text.empty() && (text.back() == ' ' || text.back() == '\0')) text.remove_suffix(1);
  };
  unpadded(path);
  unpadded(name);
  for (int variant = 0; variant < 2; ++variant) {
    if (variant == 1) {
      if (path.empty() || path.front() != ' ') {
        if (name.empty() || name.front() != ' ') break;
      }
      while (!path.empty() && path.front() == ' ') path.remove_prefix(1);
      while (!name.empty() && name.front() == ' ') name.remove_prefix(1);
    }
    // The records of a directory share their path: its own trigrams are
    // in this block's lists since its first record here, and only those
    // reaching into the name are new.
    size_t from = 0;
    if (variant == 0) {
      if (s.blockRecords > 0 && path == s.indexedPath)
        from = path.size() >= 2 ? path.size() - 2 : 0;
      else
        s.indexedPath.assign(path);
    }
    s.text.clear();
    s.text.append(path.substr(from));
    s.text.append(name);
    for (char& c : s.text) c = static_cast<char>(foldForIndex(static_cast<unsigned char>(c)));
    const auto* bytes = reinterpret_cast<const unsigned char*>(s.text.data());
    for (size_t i = 0; i + 3 <= s.text.size(); ++i) s.postings.add(trigramAt(bytes + i), block);
  }
  ++s.discs.back().records;
  ++s.records;
  if (++s.blockRecords == kBlockRecords) s.endBlock();
}

void SegmentWriter::endDisc() {
  state_->endBlock();
}

void SegmentWriter::restampDisc(const ListStamp& stamp) {
  if (!state_->discs.empty()) state_->discs.back().stamp = stamp;
}

void SegmentWriter::finish() {
  State& s = *state_;
  if (s.training) s.train();
  s.blockOffsets.push_back(s.position());
  std::uint64_t words[kHeaderWords] = {};

  words[kOffsetsOffset] = s.position();
  std::string part;
  for (std::uint64_t offset : s.blockOffsets) putFixed(part, offset);
  s.write(part);

  words[kDiscsOffset] = s.position();
  std::string lists;
  putFixed<std::uint32_t>(lists, static_cast<std::uint32_t>(s.discs.size()));
  for (SegmentDisc& disc : s.discs) {
    disc.offsetsCheck = checksum(s.blockOffsets.data() + disc.firstBlock,
                                 (size_t(disc.blocks) + 1) * 8, disc.firstBlock);
    putText(lists, disc.name);
    putFixed(lists, disc.stamp.size);
    putFixed(lists, disc.stamp.modifiedNs);
    putFixed(lists, disc.records);
    putFixed(lists, disc.firstBlock);
    putFixed(lists, disc.blocks);
    putFixed(lists, disc.nameWidth);
    putFixed(lists, disc.pathWidth);
    putFixed(lists, disc.offsetsCheck);
  }
  words[kDiscsLength] = lists.size();
  s.write(lists);
  words[kDictOffset] = s.position();
  words[kDictLength] = s.dictionary.size();
  s.write(s.dictionary);
  lists += s.dictionary;
  words[kListsCheck] = checksum(lists.data(), lists.size());
  // The fences: every kFenceEvery-th trigram of the directory.
  std::vector<Trigram> all;
  all.reserve(s.postings.size());
  s.postings.each(
      [&all](Trigram trigram, const std::vector<std::uint32_t>&) { all.push_back(trigram); });
  std::string fences;
  for (size_t i = 0; i < all.size(); i += kFenceEvery) putFixed<std::uint32_t>(fences, all[i]);
  words[kFencesCheck] = checksum(fences.data(), fences.size());
  s.write(fences);

  std::string directory;
  std::string posting;
  size_t index = 0;
  s.postings.each([&](Trigram trigram, const std::vector<std::uint32_t>& blocks) {
    encodePosting(blocks, s.blockOffsets.size() - 1, posting);
    std::uint64_t offset = s.position();
    s.write(posting);
    char entry[kEntryBytes];
    std::uint32_t length = static_cast<std::uint32_t>(posting.size());
    std::uint32_t postingCheck =
        static_cast<std::uint32_t>(checksum(posting.data(), posting.size()));
    std::memcpy(entry, &trigram, 4);
    std::memcpy(entry + 4, &length, 4);
    std::memcpy(entry + 8, &offset, 8);
    std::memcpy(entry + 16, &postingCheck, 4);
    std::uint32_t check = entryCheck(entry, index++);
    std::memcpy(entry + 20, &check, 4);
    directory.append(entry, kEntryBytes);
  });
  words[kDirectoryOffset] = s.position();
  s.write(directory);
  s.flush();

  std::memcpy(&words[kMagicWord], kMagic, 8);
  words[kVersionWord] = kVersion | (std::uint64_t(kBlockRecords) << 32);
  words[kFileLength] = s.offset;
  words[kRecordCount] = s.records;
  words[kDiscCount] = s.discs.size();
  words[kBlockCount] = s.blockOffsets.size() - 1;
  words[kTrigramCount] = all.size();
  words[kHeaderCheck] = checksum(words, kHeaderBytes - 8);
  killPoint();
  if (!s.file.writeAt(0, words, kHeaderBytes)) throw WriteFailed("cannot write " + s.path);
  killPoint();
  if (!s.file.sync()) throw WriteFailed("cannot sync " + s.path);
  s.file.close();
  s.finished = true;
}

// ---------------------------------------------------------------- reading

struct Segment::State {
  std::string path;
  int fd = -1;
  std::uint64_t words[kHeaderWords] = {};
  std::vector<Trigram> fences;
  // The list of file lists and the dictionary (one checksum covers both),
  // read when a list is first wanted: a search that finds nothing reads
  // neither. Each list's entry is decoded where it is wanted, from its
  // offset here, rather than kept decoded for thousands of lists a search
  // skips.
  mutable bool listsRead = false;
  mutable std::string sections;
  mutable std::vector<std::uint32_t> discAt;
  mutable std::string_view dictionary;
  // Made when a block is first read: a search that reads none (a miss)
  // never pays for them.
  mutable ZSTD_DDict* decompressionDictionary = nullptr;
  mutable ZSTD_DCtx* context = nullptr;
  // Read buffers, kept from one list to the next.
  mutable std::string compressed, raw;

  ~State() {
    if (fd >= 0) ::close(fd);
    ZSTD_freeDDict(decompressionDictionary);
    ZSTD_freeDCtx(context);
  }
  [[noreturn]] void damaged(const std::string& what) const { throw Damaged(path + ": " + what); }

  void readLists() const {
    if (listsRead) return;
    std::uint64_t discsLength = words[kDiscsLength], dictLength = words[kDictLength];
    discAt.clear();
    sections.resize(discsLength + dictLength);
    read(words[kDiscsOffset], sections.data(), sections.size(), "the list of file lists");
    if (checksum(sections.data(), sections.size()) != words[kListsCheck])
      damaged("the list of file lists is damaged");
    Reader in(sections.data(), discsLength, "the list of file lists");
    std::uint32_t discCount = in.fixed<std::uint32_t>();
    if (discCount != words[kDiscCount]) damaged("the list of file lists is damaged");
    std::uint64_t blocks = words[kBlockCount], nextBlock = 0;
    // Each entry takes at least 45 bytes: no room kept beyond the section's.
    discAt.reserve(std::min<std::uint64_t>(discCount, discsLength / 45));
    for (std::uint32_t i = 0; i < discCount; ++i) {
      discAt.push_back(static_cast<std::uint32_t>(in.offset()));
      SegmentDisc disc = decodeDisc(in);
      if (disc.firstBlock != nextBlock || disc.blocks > blocks - nextBlock)
        damaged("the list of file lists is damaged");
      nextBlock += disc.blocks;
    }
    if (!in.atEnd() || nextBlock != blocks) damaged("the list of file lists is damaged");
    dictionary = std::string_view(sections).substr(discsLength);
    listsRead = true;
  }
  void read(std::uint64_t offset, void* buffer, size_t length, const char* what) const {
    if (offset > words[kFileLength] || length > words[kFileLength] - offset ||
        !readAt(fd, offset, buffer, length))
      damaged(std::string(what) + " cannot be read");
  }

  // The posting list of a trigram; null when no block holds it.
  Blocks posting(Trigram trigram) const {
    std::uint64_t count = words[kTrigramCount];
    auto fence = std::upper_bound(fences.begin(), fences.end(), trigram);
    if (fence == fences.begin()) return Blocks(roaring_bitmap_create());
    std::uint64_t first = std::uint64_t(fence - fences.begin() - 1) * kFenceEvery;
    std::uint64_t entries = std::min<std::uint64_t>(kFenceEvery, count - first);
    std::string page(entries * kEntryBytes, '\0');
    read(words[kDirectoryOffset] + first * kEntryBytes, page.data(), page.size(),
         "the trigram directory");
    // A binary search in the page, each entry it looks at checked.
    std::uint64_t low = 0, high = entries;
    while (low < high) {
      std::uint64_t middle = (low + high) / 2;
      const char* entry = page.data() + middle * kEntryBytes;
      std::uint32_t stored, check;
      std::memcpy(&stored, entry, 4);
      std::memcpy(&check, entry + 20, 4);
      if (check != entryCheck(entry, first + middle)) damaged("the trigram directory is damaged");
      if (middle == 0 && stored != fences[first / kFenceEvery])
        damaged("the trigram directory is damaged");
      if (stored == trigram) {
        std::uint32_t length, postingCheck;
        std::uint64_t offset;
        std::memcpy(&length, entry + 4, 4);
        std::memcpy(&offset, entry + 8, 8);
        std::memcpy(&postingCheck, entry + 16, 4);
        std::string bytes(length, '\0');
        read(offset, bytes.data(), length, "a posting list");
        if (static_cast<std::uint32_t>(checksum(bytes.data(), bytes.size())) != postingCheck)
          damaged("a posting list is damaged");
        Blocks bitmap(decodePosting(bytes, words[kBlockCount]));
        if (!bitmap) damaged("a posting list is damaged");
        return bitmap;
      }
      if (stored < trigram)
        low = middle + 1;
      else
        high = middle;
    }
    // Not there: the entries on both sides of its place were checked above
    // (or are the page's ends, bounded by the checked fences).
    return Blocks(roaring_bitmap_create());
  }
};

Segment::Segment(const std::string& hostPath) : state_(new State) {
  State& s = *state_;
  s.path = hostPath;
  s.fd = ::open(hostPath.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  struct stat st;
  if (s.fd < 0 || ::fstat(s.fd, &st) != 0) throw Damaged(hostPath + ": " + std::strerror(errno));
  if (!S_ISREG(st.st_mode)) s.damaged("not a regular file");
  if (!readAt(s.fd, 0, s.words, kHeaderBytes) || std::memcmp(s.words, kMagic, 8) != 0 ||
      s.words[kHeaderCheck] != checksum(s.words, kHeaderBytes - 8))
    s.damaged("the header is damaged");
  if ((s.words[kVersionWord] & 0xFFFFFFFF) != kVersion) s.damaged("written by another version");
  if (s.words[kFileLength] != static_cast<std::uint64_t>(st.st_size))
    s.damaged("the file has the wrong length");
  const std::uint64_t length = s.words[kFileLength], trigrams = s.words[kTrigramCount];
  if (trigrams > (length - kHeaderBytes) / kEntryBytes ||
      s.words[kDirectoryOffset] != length - trigrams * kEntryBytes)
    s.damaged("the header is damaged");
  std::uint64_t discsLength = s.words[kDiscsLength], dictLength = s.words[kDictLength];
  if (discsLength < 4 || discsLength > (std::uint64_t(64) << 20) ||
      dictLength > (std::uint64_t(16) << 20) ||
      s.words[kDictOffset] != s.words[kDiscsOffset] + discsLength)
    s.damaged("the header is damaged");
  // The fences follow the dictionary: every query needs them.
  s.fences.resize((trigrams + kFenceEvery - 1) / kFenceEvery);
  s.read(s.words[kDictOffset] + dictLength, s.fences.data(), s.fences.size() * 4,
         "the trigram fences");
  if (checksum(s.fences.data(), s.fences.size() * 4) != s.words[kFencesCheck])
    s.damaged("the trigram fences are damaged");
  for (size_t i = 1; i < s.fences.size(); ++i)
    if (s.fences[i] <= s.fences[i - 1]) s.damaged("the trigram fences are out of order");
}

Segment::~Segment() = default;

size_t Segment::discCount() const {
  return static_cast<size_t>(state_->words[kDiscCount]);
}
SegmentDisc Segment::disc(size_t d) const {
  const State& s = *state_;
  s.readLists();
  if (d >= s.discAt.size()) s.damaged("no list " + std::to_string(d) + " in it");
  // Checked whole when the list was read.
  Reader in(s.sections.data() + s.discAt[d], s.sections.size() - s.discAt[d],
            "the list of file lists");
  return decodeDisc(in);
}
std::string_view Segment::dictionary() const {
  state_->readLists();
  return state_->dictionary;
}
std::uint64_t Segment::records() const {
  return state_->words[kRecordCount];
}
std::uint64_t Segment::fileLength() const {
  return state_->words[kFileLength];
}
std::uint64_t Segment::headerCheck() const {
  return state_->words[kHeaderCheck];
}

Blocks Segment::candidates(const std::vector<Trigram>& trigrams) const {
  if (trigrams.empty()) return nullptr;
  std::vector<Blocks> lists;
  for (Trigram trigram : trigrams) {
    lists.push_back(state_->posting(trigram));
    if (roaring_bitmap_is_empty(lists.back().get())) return std::move(lists.back());
  }
  std::sort(lists.begin(), lists.end(), [](const Blocks& a, const Blocks& b) {
    return roaring_bitmap_get_cardinality(a.get()) < roaring_bitmap_get_cardinality(b.get());
  });
  Blocks result = std::move(lists.front());
  for (size_t i = 1; i < lists.size() && !roaring_bitmap_is_empty(result.get()); ++i)
    roaring_bitmap_and_inplace(result.get(), lists[i].get());
  return result;
}

void Segment::readDisc(size_t d, const roaring_bitmap_t* candidates,
                       const std::function<void(const Record&)>& take) const {
  const State& s = *state_;
  const SegmentDisc disc = this->disc(d);
  if (disc.blocks == 0) return;
  if (candidates &&
      roaring_bitmap_range_cardinality(candidates, disc.firstBlock,
                                       std::uint64_t(disc.firstBlock) + disc.blocks) == 0)
    return;
  std::vector<std::uint64_t> offsets(size_t(disc.blocks) + 1);
  s.read(s.words[kOffsetsOffset] + std::uint64_t(disc.firstBlock) * 8, offsets.data(),
         offsets.size() * 8, "the block offsets");
  if (checksum(offsets.data(), offsets.size() * 8, disc.firstBlock) != disc.offsetsCheck)
    s.damaged("the block offsets are damaged");
  for (size_t i = 1; i < offsets.size(); ++i)
    if (offsets[i] < offsets[i - 1] || offsets[i] > s.words[kOffsetsOffset])
      s.damaged("the block offsets are damaged");

  std::vector<std::uint32_t> wanted;
  for (std::uint32_t b = 0; b < disc.blocks; ++b)
    if (!candidates || roaring_bitmap_contains(candidates, disc.firstBlock + b))
      wanted.push_back(b);
  if (wanted.empty()) return;
  if (s.context == nullptr && (s.context = ZSTD_createDCtx()) == nullptr) throw std::bad_alloc();
  if (!s.dictionary.empty() && s.decompressionDictionary == nullptr) {
    s.decompressionDictionary = ZSTD_createDDict(s.dictionary.data(), s.dictionary.size());
    if (s.decompressionDictionary == nullptr) s.damaged("the dictionary is damaged");
  }
  std::string& compressed = s.compressed;
  std::string& raw = s.raw;
  if (raw.size() < kMaxBlockBytes) raw.resize(kMaxBlockBytes);
  std::uint32_t lastNumber = 0;
  for (size_t w = 0; w < wanted.size();) {
    // Consecutive wanted blocks are read at once.
    size_t run = w + 1;
    while (run < wanted.size() && wanted[run] == wanted[run - 1] + 1 &&
           offsets[wanted[run] + 1] - offsets[wanted[w]] <= (std::uint64_t(4) << 20))
      ++run;
    std::uint64_t start = offsets[wanted[w]];
    compressed.resize(offsets[wanted[run - 1] + 1] - start);
    s.read(start, compressed.data(), compressed.size(), "a block");
    for (size_t k = w; k < run; ++k) {
      std::uint32_t b = wanted[k];
      const char* frame = compressed.data() + (offsets[b] - start);
      size_t frameLength = offsets[b + 1] - offsets[b];
      unsigned long long size = ZSTD_getFrameContentSize(frame, frameLength);
      if (size == ZSTD_CONTENTSIZE_ERROR || size == ZSTD_CONTENTSIZE_UNKNOWN ||
          size > kMaxBlockBytes)
        s.damaged("a block is damaged");
      size_t length = ZSTD_decompress_usingDDict(s.context, raw.data(), raw.size(), frame,
                                                 frameLength, s.decompressionDictionary);
      if (ZSTD_isError(length) || length != size) s.damaged("a block is damaged");
      Reader in(raw.data(), length, "a block");
      if (in.varint() != disc.firstBlock + b || in.varint() != d)
        s.damaged("a block is out of place");
      std::uint64_t count = in.varint();
      if (count == 0 || count > kBlockRecords) s.damaged("a block is damaged");
      Record record;
      record.nameWidth = disc.nameWidth;
      record.pathWidth = disc.pathWidth;
      std::uint32_t number = 0;
      std::string_view path;
      for (std::uint64_t r = 0; r < count; ++r) {
        std::uint64_t delta = in.varint();
        if (delta == 0 || delta > 0xFFFFFFFFull - number) s.damaged("a block is damaged");
        number += static_cast<std::uint32_t>(delta);
        if (r == 0 && number <= lastNumber) s.damaged("a block is out of order");
        record.number = number;
        record.name = in.text();
        std::uint64_t pathTag = in.varint();
        if (pathTag == 0) {
          if (r == 0) s.damaged("a block is damaged");
        } else {
          path = in.bytes(pathTag - 1);
        }
        record.path = path;
        record.size = in.text();
        record.date = in.text();
        take(record);
      }
      lastNumber = number;
      if (!in.atEnd()) s.damaged("a block is damaged");
    }
    w = run;
  }
}

}  // namespace search
