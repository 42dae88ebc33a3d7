/*
 * Reads one segment file. The constructor checks the header against the file's real length and
 * loads the fences; everything else is read on demand through the shared State. candidates() looks
 * up each trigram by reading the one directory page its fence points to, then intersects the
 * posting bitmaps. readList, readFiles and scanFiles all go through eachBlock: it checks a list's
 * slice of the block offsets, reads runs of wanted blocks, decompresses them with the segment's
 * dictionary and hands each block to a BlockDecoder. The list of file lists and the dictionary are
 * read once, under lazyMutex, and pooled decompression contexts give each concurrent reader its
 * own.
 */
#include "search/segment.h"

#define ZSTD_STATIC_LINKING_ONLY
#include <zstd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <new>

#include "search/block_entries.h"
#include "search/bytes.h"
#include "search/segment_layout.h"

extern "C" {
#include <roaring/roaring.h>
}

namespace search {

// Two kinds of content: what the constructor fixes (path, file, header words, fences) and what is
// built lazily and then only read (sections, listAt, dictionary, the zstd dictionary, the pool).
// Every const method of Segment reaches it through state_.
struct Segment::State {
  std::string path;
  std::unique_ptr<platform::OpenFile> file;
  // The raw header, indexed by HeaderWord, read straight from offset 0 by the constructor.
  std::uint64_t words[kHeaderWords] = {};
  // The first trigram of each directory page of kFenceEvery entries, strictly increasing.
  // posting() picks the single page to read from these.
  std::vector<Trigram> fences;
  // The list of file lists and the dictionary (one checksum covers both),
  // read when a list is first wanted: a search that finds nothing reads
  // neither. Each list's entry is decoded where it is wanted, from its
  // offset here, rather than kept decoded for thousands of lists a search
  // skips. Several threads may read one segment: what is made on first use
  // is made under lazyMutex, once, and never changed after.
  mutable std::mutex lazyMutex;
  // Loaded with acquire on the fast path and stored with release once sections, listAt and
  // dictionary are complete. A thread that sees true may therefore use them without the mutex.
  mutable std::atomic<bool> listsRead{false};
  // The list bytes followed by the dictionary bytes in one buffer, so one checksum covers both.
  // dictionary is a view into it, so it must not change after listsRead is set.
  mutable std::string sections;
  // Byte offset of each list's entry within sections. Lists are capped at 64 MiB at open, so 32
  // bits always suffice.
  mutable std::vector<std::uint32_t> listAt;
  mutable std::string_view dictionary;
  // Made when a block is first read: a search that reads none (a miss)
  // never pays for it.
  mutable std::atomic<bool> dictionaryMade{false};
  // Stays null when the segment's dictionary is empty; freed with State.
  mutable ZSTD_DDict* decompressionDictionary = nullptr;
  // A decompression context with its read buffers, for one reader at a
  // time: kept in a pool once used, so that a reader neither makes its own
  // each time nor shares one.
  struct Reader {
    ZSTD_DCtx* context = nullptr;
    // Reused across blocks and calls, so they only ever grow.
    std::string compressed, raw;
    ~Reader() { ZSTD_freeDCtx(context); }
  };
  mutable std::mutex poolMutex;
  mutable std::vector<std::unique_ptr<Reader>> pool;

  ~State() { ZSTD_freeDDict(decompressionDictionary); }
  // The pool lock is held only for the pop, so making a new context does not block other readers.
  // A context zstd cannot make is reported as bad_alloc.
  std::unique_ptr<Reader> takeReader() const {
    {
      std::lock_guard<std::mutex> guard(poolMutex);
      if (!pool.empty()) {
        std::unique_ptr<Reader> reader = std::move(pool.back());
        pool.pop_back();
        return reader;
      }
    }
    auto reader = std::make_unique<Reader>();
    if ((reader->context = ZSTD_createDCtx()) == nullptr) throw std::bad_alloc();
    return reader;
  }
  // The pool never shrinks: it ends up as large as the most readers that ran at once.
  void giveBack(std::unique_ptr<Reader> reader) const {
    std::lock_guard<std::mutex> guard(poolMutex);
    pool.push_back(std::move(reader));
  }
  // Needs readLists to have run, because it reads the dictionary view; eachBlock ensures this by
  // calling disc() first. A relaxed re-check under the lock is enough because the mutex orders it
  // after the creating thread's release.
  void makeDictionary() const {
    if (dictionaryMade.load(std::memory_order_acquire)) return;
    std::lock_guard<std::mutex> guard(lazyMutex);
    if (dictionaryMade.load(std::memory_order_relaxed)) return;
    if (!dictionary.empty()) {
      decompressionDictionary = ZSTD_createDDict(dictionary.data(), dictionary.size());
      if (decompressionDictionary == nullptr) damaged("the dictionary is damaged");
    }
    dictionaryMade.store(true, std::memory_order_release);
  }
  // Every damage report starts with the segment's path.
  [[noreturn]] void damaged(const std::string& what) const { throw Damaged(path + ": " + what); }

  // Same double-checked pattern as makeDictionary, and on the same mutex. If a check throws,
  // listsRead stays false and the next caller retries from a cleared listAt.
  void readLists() const {
    if (listsRead.load(std::memory_order_acquire)) return;
    std::lock_guard<std::mutex> guard(lazyMutex);
    if (listsRead.load(std::memory_order_relaxed)) return;
    std::uint64_t listsLength = words[kListsLength], dictLength = words[kDictLength];
    listAt.clear();
    // One read covers both parts: the constructor checked that the dictionary starts right where
    // the lists end.
    sections.resize(listsLength + dictLength);
    read(words[kListsOffset], sections.data(), sections.size(), "the list of file lists");
    if (checksum(sections.data(), sections.size()) != words[kListsCheck])
      damaged("the list of file lists is damaged");
    // Bounded to the list bytes, so a damaged entry cannot run into the dictionary.
    ByteReader in(sections.data(), listsLength, "the list of file lists");
    std::uint32_t discCount = in.fixed<std::uint32_t>();
    if (discCount != words[kListCount]) damaged("the list of file lists is damaged");
    std::uint64_t blocks = words[kBlockCount], nextBlock = 0;
    // Each entry takes at least 45 bytes: no room kept beyond the section's.
    listAt.reserve(std::min<std::uint64_t>(discCount, listsLength / 45));
    for (std::uint32_t i = 0; i < discCount; ++i) {
      listAt.push_back(static_cast<std::uint32_t>(in.offset()));
      SegmentList disc = decodeList(in);
      // The lists must tile the blocks in order: if list 0 has firstBlock 0 and 3 blocks, list 1
      // must start at 3. Comparing against blocks - nextBlock cannot overflow, since nextBlock
      // never exceeds blocks.
      if (disc.firstBlock != nextBlock || disc.blocks > blocks - nextBlock)
        damaged("the list of file lists is damaged");
      nextBlock += disc.blocks;
    }
    // Trailing bytes, or blocks owned by no list, are damage as well.
    if (!in.atEnd() || nextBlock != blocks) damaged("the list of file lists is damaged");
    // Published only after every check has passed.
    dictionary = std::string_view(sections).substr(listsLength);
    listsRead.store(true, std::memory_order_release);
  }
  // The bounds are tested by subtraction so that offset + length cannot wrap around.
  void read(std::uint64_t offset, void* buffer, size_t length, const char* what) const {
    if (offset > words[kFileLength] || length > words[kFileLength] - offset ||
        !file->readAt(offset, buffer, length))
      damaged(std::string(what) + " cannot be read");
  }

  // The posting list of a trigram; null when no block holds it.
  Blocks posting(Trigram trigram) const {
    // The header's trigram count sizes the last page.
    std::uint64_t count = words[kTrigramCount];
    // The page is the one before the first fence greater than the trigram. With fences [100, 500],
    // trigram 300 selects page 0. A trigram below 100 selects no page, so it is absent.
    auto fence = std::upper_bound(fences.begin(), fences.end(), trigram);
    if (fence == fences.begin()) return Blocks(roaring_bitmap_create());
    std::uint64_t first = std::uint64_t(fence - fences.begin() - 1) * kFenceEvery;
    // The last page may be short: with 600 trigrams, page 2 starts at 512 and holds 88 entries.
    std::uint64_t entries = std::min<std::uint64_t>(kFenceEvery, count - first);
    // At most 256 × 24 = 6144 bytes are read.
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
      // The check covers the entry's index as well, so an intact entry found at the wrong place
      // still fails.
      if (check != entryCheck(entry, first + middle)) damaged("the trigram directory is damaged");
      // The page's first entry must equal the fence that chose the page.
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
        // Only the low 32 bits of the checksum are stored in the entry.
        if (static_cast<std::uint32_t>(checksum(bytes.data(), bytes.size())) != postingCheck)
          damaged("a posting list is damaged");
        // The block count is passed so decodePosting can bound the block numbers it yields.
        Blocks bitmap(decodePosting(bytes, words[kBlockCount]));
        // A null result from decoding counts as damage.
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

// Throws Damaged, or OtherVersion, before any lazy part is touched. The file stays open for the
// segment's lifetime.
Segment::Segment(platform::FileSystem& files, const std::string& hostPath) : state_(new State) {
  State& s = *state_;
  s.path = hostPath;
  auto opened = files.open(hostPath, platform::File::Mode::kReadOnly);
  // EINVAL from open is reported as not a regular file; any other error is reported by its errno
  // text.
  if (!opened && opened.error() == EINVAL) s.damaged("not a regular file");
  if (!opened) throw Damaged(hostPath + ": " + std::strerror(opened.error()));
  s.file = opened.take();
  platform::Result<std::uint64_t> size = s.file->size();
  if (!size) throw Damaged(hostPath + ": " + std::strerror(size.error()));
  // The same 128 bytes, viewed as bytes for the mark and the checksum.
  const char* header = reinterpret_cast<const char*>(s.words);
  if (!s.file->readAt(0, s.words, kHeaderBytes)) s.damaged("the header is damaged");
  // The mark first: another version's header is checked its own way.
  Mark mark = readMark(header, kSegmentKind);
  if (mark == Mark::kOtherVersion) throw OtherVersion(hostPath + ": written by another version");
  // The header's checksum covers its first 120 bytes, which is every word except itself.
  if (mark != Mark::kThisVersion || s.words[kHeaderCheck] != checksum(header, kHeaderBytes - 8))
    s.damaged("the header is damaged");
  if (s.words[kFileLength] != *size) s.damaged("the file has the wrong length");
  const std::uint64_t length = s.words[kFileLength], trigrams = s.words[kTrigramCount];
  // The directory must end the file exactly. For example, a length of 10000 with 100 trigrams puts
  // it at 10000 − 2400 = 7600. The first test keeps trigrams × 24 from exceeding the space after
  // the header.
  if (trigrams > (length - kHeaderBytes) / kEntryBytes ||
      s.words[kDirectoryOffset] != length - trigrams * kEntryBytes)
    s.damaged("the header is damaged");
  std::uint64_t listsLength = s.words[kListsLength], dictLength = s.words[kDictLength];
  // The lists need at least their 4-byte count. The 64 MiB cap also keeps every listAt offset
  // within 32 bits.
  if (listsLength < 4 || listsLength > (std::uint64_t(64) << 20) ||
      dictLength > (std::uint64_t(16) << 20) ||
      s.words[kDictOffset] != s.words[kListsOffset] + listsLength)
    s.damaged("the header is damaged");
  // The fences follow the dictionary: every query needs them.
  s.fences.resize((trigrams + kFenceEvery - 1) / kFenceEvery);
  s.read(s.words[kDictOffset] + dictLength, s.fences.data(), s.fences.size() * 4,
         "the trigram fences");
  if (checksum(s.fences.data(), s.fences.size() * 4) != s.words[kFencesCheck])
    s.damaged("the trigram fences are damaged");
  // Strictly increasing, which the upper_bound in posting relies on.
  for (size_t i = 1; i < s.fences.size(); ++i)
    if (s.fences[i] <= s.fences[i - 1]) s.damaged("the trigram fences are out of order");
}

Segment::~Segment() = default;

// Taken from the header without reading the lists; readLists checks that it matches the lists' own
// count.
size_t Segment::listCount() const {
  return static_cast<size_t>(state_->words[kListCount]);
}
// Decodes the entry again from its offset on each call, after making sure the lists are read.
SegmentList Segment::disc(size_t d) const {
  const State& s = *state_;
  s.readLists();
  // An out-of-range d is reported as Damaged, not as undefined behaviour.
  if (d >= s.listAt.size()) s.damaged("no list " + std::to_string(d) + " in it");
  // Checked whole when the list was read.
  ByteReader in(s.sections.data() + s.listAt[d], s.sections.size() - s.listAt[d],
                "the list of file lists");
  return decodeList(in);
}
// Reading the dictionary also reads the lists, since they are stored and checked together.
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

// For example, if "abc" is in blocks {1,4,7} and "bcd" is in {4}, the result is {4}.
Blocks Segment::candidates(const std::vector<Trigram>& trigrams) const {
  // A null result is what readList and readFiles take to mean every block.
  if (trigrams.empty()) return nullptr;
  std::vector<Blocks> lists;
  for (Trigram trigram : trigrams) {
    lists.push_back(state_->posting(trigram));
    // Once a trigram has no blocks, the answer is empty, so the remaining trigrams are never
    // looked up.
    if (roaring_bitmap_is_empty(lists.back().get())) return std::move(lists.back());
  }
  // Starting from the smallest bitmap keeps every intersection small. The loop below stops as soon
  // as the result is empty.
  std::sort(lists.begin(), lists.end(), [](const Blocks& a, const Blocks& b) {
    return roaring_bitmap_get_cardinality(a.get()) < roaring_bitmap_get_cardinality(b.get());
  });
  Blocks result = std::move(lists.front());
  for (size_t i = 1; i < lists.size() && !roaring_bitmap_is_empty(result.get()); ++i)
    roaring_bitmap_and_inplace(result.get(), lists[i].get());
  return result;
}

void Segment::readList(size_t d, const roaring_bitmap_t* candidates,
                       const std::function<void(const Record&)>& take,
                       const RecordFilter& keep) const {
  eachBlock(
      d, candidates,
      [&](BlockDecoder& entries, const SegmentList& disc, std::uint32_t, std::uint32_t& last) {
        // last carries the previous record number across the list's blocks, passed through by
        // eachBlock.
        entries.each(disc.nameWidth, disc.pathWidth, last, take, keep);
      });
}

void Segment::readFiles(size_t d, const roaring_bitmap_t* blocks,
                        const std::function<bool(std::uint32_t number)>& only,
                        const std::function<void(const Record&)>& take) const {
  eachBlock(
      d, blocks,
      [&](BlockDecoder& entries, const SegmentList& disc, std::uint32_t, std::uint32_t& last) {
        // Folders are always kept; files are kept only when only accepts their number.
        entries.each(disc.nameWidth, disc.pathWidth, last, take,
                     [&](const Record& record) { return record.folder || only(record.number); });
      });
}

// The FileTake callback does not carry the block number, so each block's number is stored in block
// before that block's files are walked.
void Segment::scanFiles(size_t d, const FileScan& take) const {
  std::uint32_t block = 0;
  const BlockDecoder::FileTake each = [&](std::uint32_t number, std::uint64_t bytes,
                                          std::string_view name) {
    take(block, number, bytes, name);
  };
  eachBlock(d, nullptr,
            [&](BlockDecoder& entries, const SegmentList&, std::uint32_t b, std::uint32_t& last) {
              block = b;
              entries.eachFile(last, each);
            });
}

void Segment::eachBlock(
    size_t d, const roaring_bitmap_t* candidates,
    const std::function<void(BlockDecoder& entries, const SegmentList& disc, std::uint32_t block,
                             std::uint32_t& lastFile)>& decode) const {
  const State& s = *state_;
  // A copy of the entry; this also reads the lists, which makeDictionary below depends on.
  const SegmentList disc = this->disc(d);
  if (disc.blocks == 0) return;
  // A cheap exit when no candidate falls within this list's blocks, taken before any offsets are
  // read.
  if (candidates &&
      roaring_bitmap_range_cardinality(candidates, disc.firstBlock,
                                       std::uint64_t(disc.firstBlock) + disc.blocks) == 0)
    return;
  // One more offset than blocks: the last one is where the last block ends.
  std::vector<std::uint64_t> offsets(size_t(disc.blocks) + 1);
  s.read(s.words[kOffsetsOffset] + std::uint64_t(disc.firstBlock) * 8, offsets.data(),
         offsets.size() * 8, "the block offsets");
  // The checksum is seeded with firstBlock, exactly as the writer computed it.
  if (checksum(offsets.data(), offsets.size() * 8, disc.firstBlock) != disc.offsetsCheck)
    s.damaged("the block offsets are damaged");
  // The offsets must never decrease and never pass the start of the offsets table, which is where
  // the blocks region ends.
  for (size_t i = 1; i < offsets.size(); ++i)
    if (offsets[i] < offsets[i - 1] || offsets[i] > s.words[kOffsetsOffset])
      s.damaged("the block offsets are damaged");

  // Block indices here are relative to the list; the bitmap holds segment-wide block numbers.
  std::vector<std::uint32_t> wanted;
  for (std::uint32_t b = 0; b < disc.blocks; ++b)
    if (!candidates || roaring_bitmap_contains(candidates, disc.firstBlock + b))
      wanted.push_back(b);
  if (wanted.empty()) return;
  // Built only once at least one block will actually be decompressed.
  s.makeDictionary();
  // The destructor hands the reader back even when a damaged block throws part-way through.
  struct Lent {
    const State& state;
    std::unique_ptr<State::Reader> reader;
    ~Lent() {
      if (reader) state.giveBack(std::move(reader));
    }
  } lent{s, s.takeReader()};
  std::string& compressed = lent.reader->compressed;
  std::string& raw = lent.reader->raw;
  // Shared by every block of this call, so record numbering continues from one block to the next.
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
      // The frame must state its content size, and that size must be at most kMaxBlockBytes,
      // before any buffer is grown to fit it.
      unsigned long long size = ZSTD_getFrameContentSize(frame, frameLength);
      if (size == ZSTD_CONTENTSIZE_ERROR || size == ZSTD_CONTENTSIZE_UNKNOWN ||
          size > kMaxBlockBytes)
        s.damaged("a block is damaged");
      // Grown to the blocks met, not to the largest a block may be: every
      // pooled reader keeps its buffer, and a few KiB is the usual block.
      if (raw.size() < size) raw.resize(std::max<size_t>(size, size_t(64) << 10));
      size_t length = ZSTD_decompress_usingDDict(lent.reader->context, raw.data(), raw.size(),
                                                 frame, frameLength, s.decompressionDictionary);
      // A frame that decompresses to any size other than the one it declared is damaged.
      if (ZSTD_isError(length) || length != size) s.damaged("a block is damaged");
      ByteReader in(raw.data(), length, "a block");
      // Each block begins with its own segment-wide number and its list's index, so a block filed
      // under the wrong list or the wrong place is caught.
      if (in.varint() != disc.firstBlock + b || in.varint() != d)
        s.damaged("a block is out of place");
      std::uint64_t count = in.varint();
      // Each block holds between 1 and kBlockRecords records.
      if (count == 0 || count > kBlockRecords) s.damaged("a block is damaged");
      BlockDecoder entries(in, count);
      decode(entries, disc, static_cast<std::uint32_t>(disc.firstBlock + b), lastNumber);
    }
    w = run;
  }
}

}  // namespace search
