/*
 * Writes a segment file in one pass. Records arrive through beginList, add and endList, are
 * grouped into blocks of up to kBlockRecords, and each full block is compressed and appended after
 * the space kept for the header. Without a given dictionary, the first blocks are held
 * uncompressed until about 256 KiB have gathered; a dictionary is then trained on them and they
 * are written in their order. finish writes the offsets, lists, dictionary, fences, postings and
 * directory, then the header at offset 0, then syncs. A writer destroyed before finish removes its
 * file.
 */
#include "search/segment_writer.h"

// The fast COVER trainer with fixed parameters is declared for static
// linking only, though the shared library exports it.
#define ZDICT_STATIC_LINKING_ONLY
#include <zdict.h>
#define ZSTD_STATIC_LINKING_ONLY
#include <zstd.h>

#include <string_view>
#include <vector>

#include "platform/case_fold.h"
#include "search/block_entries.h"
#include "search/bytes.h"
#include "search/postings.h"
#include "search/segment_layout.h"
#include "search/trigrams.h"

namespace search {

namespace {

// The uncompressed block bytes gathered before a dictionary is trained.
constexpr size_t kTrainBytes = size_t(256) << 10;
// The room given to training; the trained dictionary may come out shorter.
constexpr size_t kDictionaryBytes = size_t(64) << 10;
constexpr int kLevel = 3;
constexpr size_t kWriteBuffer = size_t(1) << 20;

}  // namespace

struct SegmentWriter::State {
  explicit State(platform::FileSystem& fileSystem) : files(fileSystem) {}
  platform::FileSystem& files;
  std::string path;
  std::string dictionary;
  bool training;
  std::unique_ptr<platform::OpenFile> file;
  // Starts just past the header, which is written last.
  std::uint64_t offset = kHeaderBytes;  // where the next byte goes
  std::string pending;                  // written at the next flush
  ZSTD_CCtx* context = ZSTD_createCCtx();
  ZSTD_CDict* compressionDictionary = nullptr;
  bool finished = false;

  std::vector<SegmentList> discs;
  std::vector<std::uint64_t> blockOffsets;
  Postings postings;
  std::uint64_t records = 0;

  // The block being filled.
  BlockEncoder entries;
  std::string compressed;
  // The whole path whose trigrams the current block holds already, folded.
  std::string indexedPath, foldedPath;
  std::string folded;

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
    if (!file->writeAt(offset, pending.data(), pending.size()))
      throw WriteFailed("cannot write " + path);
    offset += pending.size();
    pending.clear();
  }
  // Counts the buffered bytes too, so offsets taken before a flush still point to the right place.
  std::uint64_t position() const { return offset + pending.size(); }

  // The content size flag is what lets the reader size its buffer from the frame header. With an
  // empty dictionary, blocks are compressed as plain frames.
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
    // Sized for the worst case, so a compression failure can only be a zstd error; the buffer only
    // grows.
    if (out.size() < ZSTD_compressBound(raw.size())) out.resize(ZSTD_compressBound(raw.size()));
    size_t length = ZSTD_compress2(context, out.data(), out.size(), raw.data(), raw.size());
    if (ZSTD_isError(length))
      throw WriteFailed(std::string("cannot compress: ") + ZSTD_getErrorName(length));
    // The block's offset is taken before its bytes are appended.
    blockOffsets.push_back(position());
    write(std::string_view(out.data(), length));
  }

  void train() {
    // Cleared first, so the blocks flushed below and every later block take the compressing branch
    // of endBlock.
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
    // Fewer than 64 held blocks are not trained on, and such a segment ends up with an empty
    // dictionary.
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
    // Written in the order they were held, so each block's number matches its place among the
    // offsets.
    for (const std::string& raw : untrained) compressAndWrite(raw);
    untrained.clear();
    untrainedBytes = 0;
  }

  void endBlock() {
    if (entries.count() == 0) return;
    // The block's number, list and record count lead its content.
    std::string raw;
    // The number of blocks written plus those held back: this block's segment-wide number.
    std::uint32_t number = static_cast<std::uint32_t>(blockOffsets.size() + untrained.size());
    putVarint(raw, number);
    // The index of the current list, which the reader compares with the list it is reading.
    putVarint(raw, discs.size() - 1);
    putVarint(raw, entries.count());
    entries.finish(raw);
    ++discs.back().blocks;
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

SegmentWriter::SegmentWriter(platform::FileSystem& files, std::string hostPath,
                             std::string dictionary)
    : state_(new State(files)) {
  State& s = *state_;
  s.path = std::move(hostPath);
  s.dictionary = std::move(dictionary);
  // An empty dictionary means one will be trained from this segment's own blocks.
  s.training = s.dictionary.empty();
  if (!s.training) s.useDictionary();
  auto opened = files.open(s.path, platform::File::Mode::kCreateTruncate);
  if (!opened) throw WriteFailed("cannot create " + s.path);
  s.file = opened.take();
}

SegmentWriter::~SegmentWriter() {
  State& s = *state_;
  // An unfinished file would be invalid without its header, so it is removed.
  if (!s.finished && s.file) {
    s.file.reset();
    s.files.remove(s.path);
  }
}

std::uint64_t SegmentWriter::records() const {
  return state_->records;
}

void SegmentWriter::beginList(const std::string& name, const ListStamp& stamp) {
  State& s = *state_;
  SegmentList disc;
  disc.name = name;
  disc.stamp = stamp;
  // The number the list's first block will get.
  disc.firstBlock = static_cast<std::uint32_t>(s.blockOffsets.size() + s.untrained.size());
  s.discs.push_back(std::move(disc));
}

void SegmentWriter::add(const Record& record) {
  State& s = *state_;
  s.entries.add(record);
  SegmentList& disc = s.discs.back();
  // The widths come from the list's first file; folders are skipped.
  if (!record.folder && disc.nameWidth == 0) {
    disc.nameWidth = record.nameWidth;
    disc.pathWidth = record.pathWidth;
  }
  // What a query's literals are found in: the whole path and name, case
  // folded (platform/case_fold.h). A name without "." also as the list
  // stores it, with the "." added.
  std::uint32_t block = static_cast<std::uint32_t>(s.blockOffsets.size() + s.untrained.size());
  std::string_view path = record.wholePath, name = record.wholeName;
  // The entries of a folder share their path: its own trigrams are in this
  // block's lists since its first entry here, and only those reaching into
  // the name are new.
  bool samePath = s.entries.count() > 1 && path == s.indexedPath;
  if (!samePath) {
    s.indexedPath.assign(path);
    s.foldedPath.clear();
    platform::appendFoldedUtf8(path, s.foldedPath);
  }
  s.folded.assign(s.foldedPath);
  // Restarting two bytes before the end of the path yields only the trigrams that reach into the
  // name. For folded path "/a/b" and name "cd", indexing starts at 2 and gives "/bc" and "bcd".
  size_t from = samePath && s.folded.size() >= 2 ? s.folded.size() - 2 : 0;
  platform::appendFoldedUtf8(name, s.folded);
  if (!record.folder && name.find('.') == std::string_view::npos) s.folded += '.';
  const auto* bytes = reinterpret_cast<const unsigned char*>(s.folded.data());
  for (size_t i = from; i + 3 <= s.folded.size(); ++i) s.postings.add(trigramAt(bytes + i), block);
  ++disc.records;
  ++s.records;
  // A full block is closed at once; endList closes the list's last, partial block.
  if (s.entries.count() == kBlockRecords) s.endBlock();
}

void SegmentWriter::endList() {
  state_->endBlock();
}

void SegmentWriter::restampList(const ListStamp& stamp) {
  // Changes only the most recently begun list.
  if (!state_->discs.empty()) state_->discs.back().stamp = stamp;
}

void SegmentWriter::finish() {
  State& s = *state_;
  // A segment that never reached kTrainBytes trains here, or writes plain frames if it holds too
  // few blocks.
  if (s.training) s.train();
  // The end of the last block, which becomes the final offset.
  s.blockOffsets.push_back(s.position());
  std::uint64_t words[kHeaderWords] = {};

  words[kOffsetsOffset] = s.position();
  std::string part;
  for (std::uint64_t offset : s.blockOffsets) putFixed(part, offset);
  s.write(part);

  words[kListsOffset] = s.position();
  std::string lists;
  putFixed<std::uint32_t>(lists, static_cast<std::uint32_t>(s.discs.size()));
  for (SegmentList& disc : s.discs) {
    // Seeded with firstBlock, as eachBlock checks when reading, over the list's blocks + 1
    // offsets.
    disc.offsetsCheck = checksum(s.blockOffsets.data() + disc.firstBlock,
                                 (size_t(disc.blocks) + 1) * 8, disc.firstBlock);
    putList(lists, disc);
  }
  words[kListsLength] = lists.size();
  s.write(lists);
  words[kDictOffset] = s.position();
  words[kDictLength] = s.dictionary.size();
  s.write(s.dictionary);
  // The checksum covers the lists and the dictionary as one, the way readLists reads them.
  lists += s.dictionary;
  words[kListsCheck] = checksum(lists.data(), lists.size());
  // The fences: every kFenceEvery-th trigram of the directory.
  std::vector<Trigram> all;
  all.reserve(s.postings.size());
  s.postings.each(
      [&all](Trigram trigram, const std::vector<std::uint32_t>&) { all.push_back(trigram); });
  std::string fences;
  // For example, 600 trigrams give fences at indices 0, 256 and 512.
  for (size_t i = 0; i < all.size(); i += kFenceEvery) putFixed<std::uint32_t>(fences, all[i]);
  words[kFencesCheck] = checksum(fences.data(), fences.size());
  s.write(fences);

  std::string directory;
  std::string posting;
  size_t index = 0;
  s.postings.each([&](Trigram trigram, const std::vector<std::uint32_t>& blocks) {
    // The block count is what the last offset excludes.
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
    // index follows each's order, which must match the index the reader passes to entryCheck.
    std::uint32_t check = entryCheck(entry, index++);
    std::memcpy(entry + 20, &check, 4);
    directory.append(entry, kEntryBytes);
  });
  // The directory comes last, which the constructor relies on when it checks that the directory
  // ends the file.
  words[kDirectoryOffset] = s.position();
  s.write(directory);
  s.flush();

  // The version goes in the low half, and the mark is put into the words afterwards.
  words[kVersionWord] = std::uint64_t(kBlockRecords) << 32;
  putMark(reinterpret_cast<char*>(words), kSegmentKind);
  // Taken after the final flush, so it equals the file's size.
  words[kFileLength] = s.offset;
  words[kRecordCount] = s.records;
  words[kListCount] = s.discs.size();
  words[kBlockCount] = s.blockOffsets.size() - 1;
  words[kTrigramCount] = all.size();
  // Computed over the first 120 bytes, once every other word is set.
  words[kHeaderCheck] = checksum(words, kHeaderBytes - 8);
  if (!s.file->writeAt(0, words, kHeaderBytes)) throw WriteFailed("cannot write " + s.path);
  // Synced before finished is set, so a failed sync still leaves the file to be removed.
  if (!s.file->sync()) throw WriteFailed("cannot sync " + s.path);
  s.file.reset();
  s.finished = true;
}

}  // namespace search
