#include "SortFilterStage.h"

#include "DistinctLines.h"
#include "SortKeys.h"
#include "UsableCores.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <limits>
#include <mutex>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace tarvolin {

namespace {

// Bytes appended in large blocks, each piece found again by its place: a
// number that grows with every piece, also across Clear(), so that places
// tell input order. A place is the block's number (counted over all blocks
// ever used) times 2^32 plus the offset in the block. Blocks double in size
// from 16 KiB up to blockSize: a few lines take little, many lines take
// blocks of a huge page each.
class ByteBlocks {
public:
    ByteBlocks(std::pmr::memory_resource* memory, std::size_t blockSize)
        : memory_(memory), blockSize_(blockSize), nextSize_(std::min(kFirstBlock, blockSize)) {}
    ~ByteBlocks() {
        for (const Block& block : used_)
            memory_->deallocate(block.data, block.size);
        for (const Block& block : spare_)
            memory_->deallocate(block.data, block.size);
    }
    ByteBlocks(const ByteBlocks&) = delete;
    ByteBlocks& operator=(const ByteBlocks&) = delete;

    char* Allocate(std::size_t bytes, std::uint64_t& place) {
        if (bytes > std::numeric_limits<std::uint32_t>::max())
            throw std::length_error("A line of 4 GiB or more cannot be sorted");
        if (used_.empty() || fill_ + bytes > used_.back().size) {
            // The lists get room first, so that nothing fails once a block is taken.
            used_.reserve(used_.size() + 1);
            spare_.reserve(spare_.size() + 1);
            Block block{nullptr, std::max(nextSize_, bytes)};
            if (block.size == nextSize_ && !spare_.empty()) {
                block = spare_.back();
                spare_.pop_back();
            } else {
                block.data = static_cast<char*>(memory_->allocate(block.size));
                bytes_ += block.size;
            }
            if (block.size == nextSize_)
                nextSize_ = std::min(2 * nextSize_, blockSize_);
            used_.push_back(block);
            fill_ = 0;
        }
        place = ((base_ + used_.size() - 1) << 32) | fill_;
        char* at = used_.back().data + fill_;
        fill_ += bytes;
        return at;
    }

    const char* At(std::uint64_t place) const {
        return used_[(place >> 32) - base_].data + (place & 0xFFFF'FFFF);
    }

    // Empties the blocks, keeping those of the largest size for the next pieces.
    void Clear() {
        base_ += used_.size();
        for (const Block& block : used_) {
            if (block.size == blockSize_ && nextSize_ == blockSize_) {
                spare_.push_back(block);
            } else {
                memory_->deallocate(block.data, block.size);
                bytes_ -= block.size;
            }
        }
        used_.clear();
        fill_ = 0;
    }

    std::size_t MemoryUsed() const { return bytes_; }
    // At most, after Allocate(bytes).
    std::size_t MemoryAfter(std::size_t bytes) const {
        if (!used_.empty() && fill_ + bytes <= used_.back().size)
            return bytes_;
        return bytes_ + std::max(nextSize_, bytes);
    }

private:
    struct Block {
        char* data;
        std::size_t size;
    };
    static constexpr std::size_t kFirstBlock = std::size_t{16} << 10;

    std::pmr::memory_resource* memory_;
    std::size_t blockSize_;
    std::size_t nextSize_;
    std::vector<Block> used_;
    std::vector<Block> spare_;
    std::size_t fill_ = 0;
    std::uint64_t base_ = 0;
    std::size_t bytes_ = 0;
};

// The system fills fresh memory with zeros page by page as it is first
// touched, which took a good part of a large run on the thread that holds
// the lines, while the other core waited. Blocks of one size (the largest
// that the stage's lines and sets take) are touched here ahead of need, on a
// thread of its own once a run has taken a few, and handed out ready; freed
// ones are kept for the next. Other sizes come from upstream as they are.
class ReadyBlocks : public std::pmr::memory_resource {
public:
    ReadyBlocks(std::pmr::memory_resource* upstream, std::size_t blockSize)
        : upstream_(upstream), blockSize_(blockSize) {}
    ~ReadyBlocks() override {
        {
            std::lock_guard lock(mutex_);
            stop_ = true;
        }
        wake_.notify_all();
        if (toucher_.joinable())
            toucher_.join();
        for (void* block : ready_)
            upstream_->deallocate(block, blockSize_, kBlockAlignment);
    }
    ReadyBlocks(const ReadyBlocks&) = delete;
    ReadyBlocks& operator=(const ReadyBlocks&) = delete;

private:
    // Blocks kept ready: a few, so that the memory beyond what is in use
    // stays small.
    static constexpr std::size_t kAhead = 3;
    // Blocks a run takes before the thread starts: small runs do without.
    static constexpr std::size_t kStartAfter = 2;
    static constexpr std::size_t kBlockAlignment = alignof(std::max_align_t);

    void* do_allocate(std::size_t bytes, std::size_t alignment) override {
        if (bytes != blockSize_ || alignment > alignof(std::max_align_t))
            return upstream_->allocate(bytes, alignment);
        {
            std::unique_lock lock(mutex_);
            if (!ready_.empty()) {
                void* block = ready_.back();
                ready_.pop_back();
                lock.unlock();
                wake_.notify_one();
                return block;
            }
            if (++taken_ == kStartAfter && UsableCores() > 1)
                Start();
        }
        // Every block of the size is taken and given back alike, ready or not.
        return upstream_->allocate(bytes, kBlockAlignment);
    }

    void do_deallocate(void* p, std::size_t bytes, std::size_t alignment) override {
        if (bytes == blockSize_ && alignment <= alignof(std::max_align_t)) {
            std::lock_guard lock(mutex_);
            if (toucher_.joinable() && ready_.size() < kAhead) {
                ready_.push_back(p);
                return;
            }
            alignment = kBlockAlignment;
        }
        upstream_->deallocate(p, bytes, alignment);
    }

    bool do_is_equal(const std::pmr::memory_resource& other) const noexcept override {
        return this == &other;
    }

    // Called with the mutex held.
    void Start() {
        try {
            ready_.reserve(kAhead);
            toucher_ = std::thread([this] { Touch(); });
        } catch (const std::exception&) {
            // No thread to be had: blocks are touched where they are used.
        }
    }

    void Touch() {
        std::unique_lock lock(mutex_);
        while (true) {
            wake_.wait(lock, [this] { return stop_ || ready_.size() < kAhead; });
            if (stop_)
                return;
            lock.unlock();
            char* block = nullptr;
            try {
                block = static_cast<char*>(upstream_->allocate(blockSize_, kBlockAlignment));
            } catch (const std::bad_alloc&) {
                // The stage's own request will fail and say so.
                return;
            }
            // Written, not read: a read maps the shared zero page.
            for (std::size_t at = 0; at < blockSize_; at += 4096)
                static_cast<volatile char*>(block)[at] = 0;
            lock.lock();
            if (ready_.size() < kAhead)
                ready_.push_back(block);
            else
                upstream_->deallocate(block, blockSize_, kBlockAlignment);
        }
    }

    std::pmr::memory_resource* upstream_;
    std::size_t blockSize_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::vector<void*> ready_;
    std::size_t taken_ = 0;
    bool stop_ = false;
    std::thread toucher_;
};

// A held line: [u32 length][u8 tag][bytes].
constexpr std::size_t kLineHeader = 5;

std::uint64_t StoreLine(ByteBlocks& blocks, std::string_view line, std::uint8_t tag) {
    std::uint64_t place = 0;
    char* at = blocks.Allocate(kLineHeader + line.size(), place);
    const auto length = static_cast<std::uint32_t>(line.size());
    std::memcpy(at, &length, 4);
    at[4] = static_cast<char>(tag);
    if (!line.empty())
        std::memcpy(at + kLineHeader, line.data(), line.size());
    return place;
}

std::string_view LineAt(const char* at, std::uint8_t* tag = nullptr) {
    std::uint32_t length;
    std::memcpy(&length, at, 4);
    if (tag)
        *tag = static_cast<std::uint8_t>(at[4]);
    return {at + kLineHeader, length};
}

// A sort key: [u32 length][u64 place of the line][bytes].
constexpr std::size_t kKeyHeader = 12;

struct KeyEntry {
    std::string_view key;
    std::uint64_t line;
};

KeyEntry KeyAt(const char* at) {
    std::uint32_t length;
    std::uint64_t line;
    std::memcpy(&length, at, 4);
    std::memcpy(&line, at + 4, 8);
    return {{at + kKeyHeader, length}, line};
}

// Seven bytes of a key from `from` on, zero padded, most significant first,
// and in the lowest byte how many bytes are left there, 8 for more than seven.
// Words compare as the keys' bytes do from `from` on: where the seven bytes
// are equal, a key that ends there comes before one that goes on. Only keys
// whose words are equal and go on need to be looked at again, further on.
std::uint64_t KeyWord(std::string_view key, std::size_t from) {
    const std::size_t left = key.size() > from ? key.size() - from : 0;
    std::uint64_t word = 0;
    const std::size_t n = std::min<std::size_t>(left, 7);
    for (std::size_t i = 0; i < n; ++i)
        word |= std::uint64_t{static_cast<unsigned char>(key[from + i])} << (56 - 8 * i);
    return word | std::min<std::size_t>(left, 8);
}
constexpr std::uint64_t kWordGoesOn = 8;

// An entry of the set of distinct lines on its way to a sorted run: its
// text's first word, where it lies, and its number in the set's order.
struct DistinctEntry {
    std::uint64_t prefix;
    std::uint32_t ref;
    std::uint32_t number;
};

// The largest blocks of the duplicates' sets within a budget: a small budget
// is kept to.
std::size_t DuplicatesBlock(std::size_t budget) {
    return std::clamp<std::size_t>(budget / 16, 4096, std::size_t{2} << 20);
}

// A count and a tag in one payload of the set of distinct lines.
constexpr int kTagShift = 56;
constexpr std::uint64_t kCountMask = (std::uint64_t{1} << kTagShift) - 1;

// The number an 8-byte key of the prefix kinds stands for.
std::uint64_t BigEndianValue(std::string_view key) {
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < key.size() && i < 8; ++i)
        value = value << 8 | static_cast<unsigned char>(key[i]);
    return value;
}

// How the sort compares its records.
enum class Flavor {
    Line,   // the line itself is the key: text order of whole lines as they are
    Prefix, // the 8 bytes of the prefix are the whole key: length, random, reverse alone
    Keyed,  // a key made for each line, kept beside the records
    // Not the sort's: the duplicates' kept lines, in input order again.
    Sequence,
};

// What the sort holds for each line: the start of its key as a number (the
// key's first word; the whole key for the prefix kinds), which decides most
// comparisons without a look at the line, and where the line, or for keyed
// sorts the key, lies.
struct Record {
    std::uint64_t prefix;
    std::uint64_t place;
};

// The records of up to a chunk's worth of lines, sorted on their own and then
// merged with the other chunks.
struct Chunk {
    explicit Chunk(std::pmr::memory_resource* memory) : records(memory) {}
    std::pmr::vector<Record> records;
    std::unique_ptr<ByteBlocks> keys;
};

// A chunk's records and the largest blocks take 2 MiB, a huge page each
// where the caller's memory gives them: lines are read back in sorted order,
// from all over memory, where pages of 4 KiB cost a TLB miss nearly each.
constexpr std::size_t kMaxChunkRecords = std::size_t{1} << 17;
constexpr std::size_t kMaxBlock = std::size_t{2} << 20;
constexpr std::size_t kMaxKeyBlock = std::size_t{2} << 20;
// Held lines from which the last merge runs on two threads.
constexpr std::uint64_t kMergeInParts = std::uint64_t{1} << 16;

std::uint64_t DrawSeed() {
    std::random_device device;
    return (std::uint64_t{device()} << 32) ^ device();
}

// Sorts records by prefix, descending where reverse, keeping equal ones in
// their order: records come in input order, so this is the stable order. A
// radix sort a byte at a time, from the lowest, skipping bytes all records
// share; several times quicker than comparisons on large chunks.
void SortByPrefix(Record* first, Record* last, bool reverse, std::vector<Record>& scratch) {
    const auto n = static_cast<std::size_t>(last - first);
    if (n < 256) {
        std::sort(first, last, [reverse](const Record& a, const Record& b) {
            if (a.prefix != b.prefix)
                return (a.prefix < b.prefix) != reverse;
            return a.place < b.place;
        });
        return;
    }
    const std::uint64_t flip = reverse ? ~std::uint64_t{0} : 0;
    std::size_t counts[8][256] = {};
    for (const Record* r = first; r != last; ++r) {
        const std::uint64_t key = r->prefix ^ flip;
        for (int byte = 0; byte < 8; ++byte)
            ++counts[byte][(key >> (8 * byte)) & 0xFF];
    }
    scratch.resize(n);
    Record* from = first;
    Record* to = scratch.data();
    for (int byte = 0; byte < 8; ++byte) {
        std::size_t* count = counts[byte];
        const std::uint64_t key0 = (first->prefix ^ flip) >> (8 * byte) & 0xFF;
        if (count[key0] == n)
            continue;
        std::size_t offset = 0;
        for (int digit = 0; digit < 256; ++digit)
            offset += std::exchange(count[digit], offset);
        for (const Record* r = from; r != from + n; ++r)
            to[count[((r->prefix ^ flip) >> (8 * byte)) & 0xFF]++] = *r;
        std::swap(from, to);
    }
    if (from != first)
        std::copy(from, from + n, first);
}

// The sort's key of a line, on one thread.
class KeyMaker {
public:
    KeyMaker(const TSortFilterOptions& options, std::unique_ptr<CollationKeys> collation)
        : options_(options), collation_(std::move(collation)) {}

    std::string_view Key(std::string_view line) {
        const std::string_view text = Compared(line);
        key_.clear();
        switch (options_.sort) {
        case TSortKind::Locale:
            collation_->Append(text, options_.textMode, key_);
            break;
        case TSortKind::Natural:
            AppendNaturalKey(text, options_.textMode, key_);
            break;
        case TSortKind::Numeric:
            AppendNumericKey(text, options_.textMode, key_);
            break;
        default:
            key_.assign(text);
            break;
        }
        return key_;
    }

    std::uint64_t Length(std::string_view line) {
        return CharCount(Compared(line), options_.textMode);
    }

    // Room for sorting records, kept for the next chunk.
    std::vector<Record> scratch;

private:
    std::string_view Compared(std::string_view line) {
        const std::string_view field =
            KeyField(line, options_.keyField, options_.keySeparator, options_.textMode);
        // Locale order ignores case through the collation's strength.
        const bool fold = options_.ignoreCase && options_.sort != TSortKind::Locale &&
                          options_.sort != TSortKind::Length;
        return ComparedText(field, options_.textMode, fold, options_.ignoreSpace, scratch_);
    }

    const TSortFilterOptions& options_;
    std::unique_ptr<CollationKeys> collation_;
    std::string scratch_;
    std::string key_;
};

// A sorted stream of lines for the merge, with its key's prefix.
struct Head {
    std::uint64_t prefix = 0;
    SortItem item;
};

class MergeSource {
public:
    virtual ~MergeSource() = default;
    virtual bool Next(Head& head) = 0;
};

// The order of a merge's heads: by prefix, then by the key or the line where
// the flavor has one, then by place in the input.
struct HeadOrder {
    Flavor flavor = Flavor::Line;
    bool reverse = false;    // larger keys first
    bool laterFirst = false; // of equal keys, the later line first
    bool operator()(const Head& a, const Head& b) const {
        if (a.prefix != b.prefix)
            return (a.prefix < b.prefix) != reverse;
        if (flavor == Flavor::Line || flavor == Flavor::Keyed) {
            const int c = flavor == Flavor::Line ? a.item.line.compare(b.item.line)
                                                 : a.item.key.compare(b.item.key);
            if (c != 0)
                return reverse ? c > 0 : c < 0;
        }
        return laterFirst ? a.item.sequence > b.item.sequence : a.item.sequence < b.item.sequence;
    }
};

// A reader's items with their prefixes, for the merge.
class RunSource : public MergeSource {
public:
    RunSource(std::unique_ptr<SortRunReader> reader, Flavor flavor)
        : reader_(std::move(reader)), flavor_(flavor) {}
    bool Next(Head& head) override {
        if (!reader_->Next(head.item))
            return false;
        switch (flavor_) {
        case Flavor::Line:
            head.prefix = KeyWord(head.item.line, 0);
            break;
        case Flavor::Keyed:
            head.prefix = KeyWord(head.item.key, 0);
            break;
        case Flavor::Prefix:
            head.prefix = BigEndianValue(head.item.key);
            break;
        case Flavor::Sequence:
            head.prefix = head.item.sequence;
            break;
        }
        return true;
    }

private:
    std::unique_ptr<SortRunReader> reader_;
    Flavor flavor_;
};

// The items of the duplicates' runs come by the text compared, those of one
// text together, the one whose line is written first: each group becomes
// that item with the group's count.
class Groups {
public:
    explicit Groups(bool keyed) : keyed_(keyed) {}

    // Calls done(item) for the group that item ends, if it ends one.
    template <class Done> void Put(const SortItem& item, Done&& done) {
        if (any_ && (keyed_ ? item.key == key_ : item.line == line_)) {
            count_ += item.count;
            return;
        }
        End(done);
        any_ = true;
        key_.assign(item.key);
        line_.assign(item.line);
        first_ = item;
        first_.key = key_;
        first_.line = line_;
        count_ = item.count;
    }
    template <class Done> void End(Done&& done) {
        if (!any_)
            return;
        any_ = false;
        SortItem group = first_;
        group.count = count_;
        done(group);
    }

private:
    bool keyed_;
    bool any_ = false;
    std::string key_;
    std::string line_;
    SortItem first_;
    std::uint64_t count_ = 0;
};

// What a vector takes after one more push_back: while it grows, both its old
// and its new room.
template <class Vector> std::size_t BytesAfterPush(const Vector& v) {
    const std::size_t capacity = v.capacity();
    const std::size_t after =
        v.size() < capacity ? capacity : capacity + std::max<std::size_t>(2 * capacity, 1);
    return after * sizeof(typename Vector::value_type);
}

} // namespace

StagePatterns::StagePatterns(const TSortFilterOptions& options) {
    const auto compile = [&](const std::optional<std::string>& pattern, TPatternPart part) {
        return pattern ? std::make_shared<const CompiledPattern>(*pattern, options.textMode,
                                                                 options.ignoreCase, part)
                       : nullptr;
    };
    substitute = compile(options.substitutePattern, TPatternPart::Substitute);
    if (substitute)
        replacement = Replacement(options.substituteWith, *substitute);
    keep = compile(options.keepMatching, TPatternPart::KeepMatching);
    drop = compile(options.dropMatching, TPatternPart::DropMatching);
}

struct SortFilterStage::Impl {
    Impl(const TSortFilterOptions& o, StageSink s, std::pmr::memory_resource* m,
         std::shared_ptr<const StagePatterns> p);

    // The per-line steps; false when the line is removed. line may come to
    // view scratch.
    bool Filter(std::string_view& line, std::uint64_t lineNumber, std::string& scratch);
    void Add(std::string_view line, std::uint64_t lineNumber, std::uint8_t tag);
    void AddBatch(std::span<const std::string_view> lines,
                  std::span<const std::uint64_t> lineNumbers, std::span<const std::uint8_t> tags);
    // text: the line as duplicates compare it, hash: its hash.
    void Duplicate(std::string_view line, std::string_view text, std::uint32_t hash,
                   std::uint8_t tag);
    void FinishDuplicates(RunProgress* progress);
    // Whether the unique kind writes a line that occurs count times.
    bool Kept(std::uint64_t count) const;
    // A distinct line's first occurrence, written where its unique kind keeps it.
    void Keep(std::string_view line, std::uint8_t tag, std::uint64_t count);
    void Emit(std::string_view line, std::uint8_t tag, std::uint64_t count);
    void Pass(std::string_view line, std::uint8_t tag);
    void Out(std::string_view line, std::uint8_t tag);

    void Hold(std::string_view line, std::uint8_t tag);
    std::size_t HeldMemory() const;
    void PrepareChunks(RunProgress* progress);
    void PrepareChunk(Chunk& chunk, KeyMaker& keys);
    // Sorts records made for the sort (keyBlocks: where a keyed sort's keys are).
    void SortRecords(Record* first, Record* last, KeyMaker& maker, const ByteBlocks* keyBlocks);
    // The text sort's lines to the sink on two threads (instead of sorting
    // chunks and merging them).
    void SortInBuckets(RunProgress* progress);
    template <class Output>
    void Merge(std::vector<std::unique_ptr<MergeSource>>& sources, RunProgress* progress,
               const HeadOrder& order, Output&& emit);
    std::vector<std::unique_ptr<MergeSource>> ChunkSources();
    // The chunks' merge to the sink, on two threads.
    void MergeInParts(RunProgress* progress);
    void Spill();
    // Sources for the last merge of the holder's runs, merging them in passes
    // first where there are more than it reads at once. mergeGroup merges a
    // group's sources into the holder's open run.
    using GroupMerge =
        std::function<void(std::vector<std::unique_ptr<MergeSource>>&, SortRunHolder&)>;
    std::vector<std::unique_ptr<MergeSource>> FewerRuns(SortRunHolder& holder, Flavor flavor,
                                                        const GroupMerge& mergeGroup);

    // The duplicates beyond their budget.
    std::size_t DuplicatesMemoryAfter(std::size_t textBytes, std::size_t lineBytes) const;
    void SpillDuplicates();
    void MergeDuplicates(RunProgress* progress);
    void KeepInOrder(const SortItem& item);
    void SpillKept();
    void EmitKept(RunProgress* progress);
    void Finish(RunProgress* progress);
    std::size_t MemoryUsed() const;

    const TSortFilterOptions options;
    const TextMode mode;
    StageSink sink;
    ReadyBlocks ready; // over the caller's memory, for everything below
    std::pmr::memory_resource* memory;
    std::shared_ptr<const StagePatterns> patterns;
    std::unique_ptr<LineMatcher> substitute;
    std::unique_ptr<LineMatcher> keep;
    std::unique_ptr<LineMatcher> drop;
    std::string substituted;
    TSortFilterCounts counts;
    bool finished = false;

    // The duplicates: the set of compared texts, and for the kinds decided
    // at the end, where the set's lines are not the lines written, a tally of
    // each distinct line (its number in the set's payload).
    const bool compareOptions;
    bool streamFirst; // unique first, decided as lines come until a spill
    // Lines compared as they are, kept where they first came: the set holds
    // all there is to know, each line's count and tag in its payload.
    bool countInSet;
    std::optional<DistinctLines> seen;
    std::string compared;
    // A window of AddBatch's lines on their way to the set.
    struct Waiting {
        std::string_view line;
        std::string_view text;
        std::uint32_t hash = 0;
        std::uint8_t tag = 0;
        std::string substituted;
        std::string compared;
    };
    std::vector<Waiting> window;
    struct Tally {
        std::uint64_t count = 0;
        // The first occurrence's place in tallyLines; for last, the number
        // of the last occurrence among all lines.
        std::uint64_t where = 0;
        std::uint8_t tag = 0;
    };
    std::pmr::vector<Tally> tallies;
    std::optional<ByteBlocks> tallyLines;
    // For last: every line's place and its number in the set, in input order.
    std::pmr::vector<std::uint64_t> lastPlaces;
    std::pmr::vector<std::uint32_t> lastIndex;
    std::string countLine;

    // Beyond the budget, the set and its tallies go to runs sorted by the
    // text compared, each distinct text with its count and the occurrence
    // that is written, which is where its sequence says: the set's entries
    // are in input order, and each batch's numbers follow the last batch's.
    // At the end, the runs' merge gives each text once with its whole count;
    // the lines kept go in input order again, through runs of their own
    // where they outgrow the budget too.
    std::uint64_t duplicateLines = 0; // that reached the step
    std::uint64_t batchStart = 0;     // duplicateLines when the set was last empty
    // Lines before this one were written as they came, by unique first.
    std::uint64_t streamedUpTo = 0;
    std::unique_ptr<SortRunHolder> distinctRuns;
    std::unique_ptr<SortRunHolder> keptRuns;
    // The kept lines, each with its sequence and count, waiting for their order.
    struct KeptLine {
        std::uint64_t sequence;
        std::uint64_t place; // in keptLines
        std::uint64_t count;
    };
    std::optional<ByteBlocks> keptLines;
    std::pmr::vector<KeptLine> kept;

    // The sort and the reverse.
    const bool holds;
    Flavor flavor = Flavor::Line;
    const bool reverseOnly;
    std::size_t chunkRecords = kMaxChunkRecords;
    std::size_t keyBlock = kMaxKeyBlock;
    std::optional<ByteBlocks> held;
    std::vector<Chunk> chunks;
    std::size_t fullChunkBytes = 0; // the records of all chunks but the last
    std::uint64_t heldCount = 0;
    std::size_t keyEstimate = 0; // bytes the keys will take
    std::uint64_t seed = 0;
    std::unique_ptr<CollationKeys> collation; // the one to clone for each thread
    std::optional<KeyMaker> keys;
    HeadOrder sortOrder;

    // Beyond the budgets, holders from makeHolder.
    SortRunHolders makeHolder;
    std::size_t budget = std::numeric_limits<std::size_t>::max(); // of the sort
    std::size_t duplicatesBudget = std::numeric_limits<std::size_t>::max();
    std::unique_ptr<SortRunHolder> sortRuns;
};

SortFilterStage::Impl::Impl(const TSortFilterOptions& o, StageSink s, std::pmr::memory_resource* m,
                            std::shared_ptr<const StagePatterns> p)
    : options(o), mode(o.textMode), sink(std::move(s)), ready(m, kMaxBlock), memory(&ready),
      patterns(std::move(p)), compareOptions(o.ignoreCase || o.ignoreSpace),
      streamFirst(o.unique == TUniqueKind::First && !o.count),
      countInSet(!streamFirst && !compareOptions && o.unique != TUniqueKind::Last), tallies(m),
      lastPlaces(m), lastIndex(m), kept(m), holds(o.HoldsLines()),
      reverseOnly(o.reverse && o.sort == TSortKind::None) {
    if (!patterns)
        patterns = std::make_shared<const StagePatterns>(options);
    if (patterns->substitute)
        substitute = std::make_unique<LineMatcher>(patterns->substitute);
    if (patterns->keep)
        keep = std::make_unique<LineMatcher>(patterns->keep);
    if (patterns->drop)
        drop = std::make_unique<LineMatcher>(patterns->drop);

    if (options.DuplicatesActive()) {
        seen.emplace(memory, streamFirst  ? 0
                             : countInSet ? sizeof(std::uint64_t)
                                          : sizeof(std::uint32_t));
        if (options.unique == TUniqueKind::Last || (!streamFirst && compareOptions))
            tallyLines.emplace(memory, kMaxBlock);
    }

    if (!holds)
        return;
    switch (options.sort) {
    case TSortKind::None:
    case TSortKind::Length:
    case TSortKind::Random:
        flavor = Flavor::Prefix;
        break;
    case TSortKind::Text:
        flavor = options.keyField == 0 && !compareOptions ? Flavor::Line : Flavor::Keyed;
        break;
    default:
        flavor = Flavor::Keyed;
        break;
    }
    if (options.sort == TSortKind::Locale)
        collation = std::make_unique<CollationKeys>(options.collation, options.ignoreCase);
    if (options.sort == TSortKind::Random) {
        seed = options.seed ? *options.seed : DrawSeed();
        counts.seed = seed;
    }
    keys.emplace(options, collation ? collation->Clone() : nullptr);
    held.emplace(memory, kMaxBlock);
    sortOrder = {flavor, options.reverse, reverseOnly};
}

bool SortFilterStage::Impl::Filter(std::string_view& line, std::uint64_t lineNumber,
                                   std::string& scratch) {
    if (finished)
        throw std::logic_error("SortFilterStage::Add after Finish");
    ++counts.linesIn;
    if (substitute && substitute->Substitute(line, patterns->replacement, scratch, lineNumber)) {
        if (scratch != line)
            ++counts.substituteChanged;
        line = scratch;
    }
    if (keep && !keep->Matches(line, lineNumber)) {
        ++counts.keepRemoved;
        return false;
    }
    if (drop && drop->Matches(line, lineNumber)) {
        ++counts.dropRemoved;
        return false;
    }
    return true;
}

void SortFilterStage::Impl::Add(std::string_view line, std::uint64_t lineNumber, std::uint8_t tag) {
    if (!Filter(line, lineNumber, substituted))
        return;
    if (!seen) {
        Pass(line, tag);
        return;
    }
    const std::string_view text =
        ComparedText(line, mode, options.ignoreCase, options.ignoreSpace, compared);
    Duplicate(line, text, DistinctLines::HashOf(text), tag);
}

void SortFilterStage::Impl::AddBatch(std::span<const std::string_view> lines,
                                     std::span<const std::uint64_t> lineNumbers,
                                     std::span<const std::uint8_t> tags) {
    const auto tagOf = [&](std::size_t i) { return tags.empty() ? std::uint8_t{0} : tags[i]; };
    // The lines were written on the other core: a line's bytes are a cache
    // miss, so those a few lines on are asked for while this one is looked at.
    constexpr std::size_t kLinesAhead = 12;
    const auto fetch = [&](std::size_t i) {
#if defined(__GNUC__) || defined(__clang__)
        if (i < lines.size()) {
            const std::string_view ahead = lines[i];
            __builtin_prefetch(ahead.data());
            if (ahead.size() > 32)
                __builtin_prefetch(ahead.data() + ahead.size() - 1);
        }
#else
        (void)i;
#endif
    };
    for (std::size_t i = 0; i < kLinesAhead; ++i)
        fetch(i);
    if (!seen) {
        for (std::size_t i = 0; i < lines.size(); ++i) {
            fetch(i + kLinesAhead);
            Add(lines[i], lineNumbers[i], tagOf(i));
        }
        return;
    }
    // The duplicates step waits on memory for nearly every line: the set's
    // places of a window of lines are asked for together, then looked at in
    // order.
    constexpr std::size_t kWindow = 32;
    if (window.size() < kWindow)
        window.resize(kWindow);
    for (std::size_t start = 0; start < lines.size(); start += kWindow) {
        const std::size_t end = std::min(lines.size(), start + kWindow);
        std::size_t waiting = 0;
        for (std::size_t i = start; i < end; ++i) {
            fetch(i + kLinesAhead);
            Waiting& w = window[waiting];
            w.line = lines[i];
            if (!Filter(w.line, lineNumbers[i], w.substituted))
                continue;
            w.text =
                ComparedText(w.line, mode, options.ignoreCase, options.ignoreSpace, w.compared);
            w.hash = DistinctLines::HashOf(w.text);
            w.tag = tagOf(i);
            seen->Prefetch(w.hash);
            ++waiting;
        }
        for (std::size_t k = 0; k < waiting; ++k)
            Duplicate(window[k].line, window[k].text, window[k].hash, window[k].tag);
    }
}

void SortFilterStage::Impl::Duplicate(std::string_view line, std::string_view text,
                                      std::uint32_t hash, std::uint8_t tag) {
    if (makeHolder && seen->Size() > 0 &&
        DuplicatesMemoryAfter(text.size(), line.size()) > duplicatesBudget)
        SpillDuplicates();
    ++duplicateLines;
    if (streamFirst) {
        if (seen->Insert(text, hash))
            Pass(line, tag);
        else
            ++counts.uniqueRemoved;
        return;
    }
    const auto [ref, isNew] = seen->InsertRef(text, hash);
    if (countInSet) {
        seen->SetPayload(ref, isNew ? std::uint64_t{tag} << kTagShift | 1 : seen->Payload(ref) + 1);
        return;
    }
    std::uint32_t index;
    if (isNew) {
        if (tallies.size() > std::numeric_limits<std::uint32_t>::max())
            throw std::length_error("Too many distinct lines to check for duplicates");
        index = static_cast<std::uint32_t>(tallies.size());
        seen->SetPayload(ref, index);
        Tally tally;
        tally.tag = tag;
        if (options.unique != TUniqueKind::Last)
            tally.where = StoreLine(*tallyLines, line, tag);
        tallies.push_back(tally);
    } else {
        index = static_cast<std::uint32_t>(seen->Payload(ref));
    }
    Tally& tally = tallies[index];
    ++tally.count;
    if (options.unique == TUniqueKind::Last) {
        lastPlaces.push_back(StoreLine(*tallyLines, line, tag));
        lastIndex.push_back(index);
        tally.where = lastIndex.size() - 1;
    }
}

void SortFilterStage::Impl::FinishDuplicates(RunProgress* progress) {
    if (!seen || streamFirst)
        return;
    if (distinctRuns) {
        MergeDuplicates(progress);
        return;
    }
    if (options.unique == TUniqueKind::Last) {
        for (std::size_t i = 0; i < lastIndex.size(); ++i) {
            const Tally& tally = tallies[lastIndex[i]];
            if (tally.where != i) {
                ++counts.uniqueRemoved;
                continue;
            }
            std::uint8_t tag = 0;
            const std::string_view line = LineAt(tallyLines->At(lastPlaces[i]), &tag);
            Emit(line, tag, tally.count);
        }
    } else if (countInSet) {
        seen->ForEach([&](DistinctLines::LineRef ref) {
            const std::uint64_t payload = seen->Payload(ref);
            Keep(seen->Line(ref), static_cast<std::uint8_t>(payload >> kTagShift),
                 payload & kCountMask);
        });
    } else {
        for (const Tally& tally : tallies) {
            Keep(LineAt(tallyLines->At(tally.where)), tally.tag, tally.count);
        }
    }
    // The set is not needed any more: its memory goes to the sort.
    seen.reset();
    tallyLines.reset();
    tallies = std::pmr::vector<Tally>(memory);
    lastPlaces = std::pmr::vector<std::uint64_t>(memory);
    lastIndex = std::pmr::vector<std::uint32_t>(memory);
}

bool SortFilterStage::Impl::Kept(std::uint64_t count) const {
    return options.unique == TUniqueKind::Once       ? count == 1
           : options.unique == TUniqueKind::Repeated ? count > 1
                                                     : true;
}

void SortFilterStage::Impl::Keep(std::string_view line, std::uint8_t tag, std::uint64_t count) {
    const bool written = Kept(count);
    counts.uniqueRemoved += written ? count - 1 : count;
    if (written)
        Emit(line, tag, count);
}

std::size_t SortFilterStage::Impl::DuplicatesMemoryAfter(std::size_t textBytes,
                                                         std::size_t lineBytes) const {
    // The set, and the list that sorts it when it goes to a run.
    std::size_t bytes =
        seen->MemoryAfterInsert(textBytes) + (seen->Size() + 1) * sizeof(DistinctEntry);
    if (!streamFirst && !countInSet)
        bytes += BytesAfterPush(tallies);
    if (options.unique == TUniqueKind::Last)
        bytes += BytesAfterPush(lastPlaces) + BytesAfterPush(lastIndex);
    if (tallyLines)
        bytes += tallyLines->MemoryAfter(kLineHeader + lineBytes);
    return bytes;
}

void SortFilterStage::Impl::SpillDuplicates() {
    if (!distinctRuns)
        distinctRuns = makeHolder();
    // The set's entries by their texts, which are distinct.
    std::pmr::vector<DistinctEntry> entries(memory);
    entries.reserve(seen->Size());
    std::uint32_t number = 0;
    seen->ForEach([&](DistinctLines::LineRef ref) {
        entries.push_back({KeyWord(seen->Line(ref), 0), ref, number++});
    });
    std::sort(entries.begin(), entries.end(), [&](const DistinctEntry& a, const DistinctEntry& b) {
        if (a.prefix != b.prefix)
            return a.prefix < b.prefix;
        return seen->Line(a.ref) < seen->Line(b.ref);
    });
    SortRunHolder& holder = *distinctRuns;
    holder.BeginRun();
    for (const DistinctEntry& entry : entries) {
        const std::string_view text = seen->Line(entry.ref);
        SortItem item;
        item.line = text;
        // Its place among the batch's entries, which came in input order.
        item.sequence = batchStart + entry.number;
        item.count = 1;
        if (countInSet) {
            const std::uint64_t payload = seen->Payload(entry.ref);
            item.tag = static_cast<std::uint8_t>(payload >> kTagShift);
            item.count = payload & kCountMask;
        } else if (!streamFirst) {
            const Tally& tally = tallies[seen->Payload(entry.ref)];
            item.count = tally.count;
            if (options.unique == TUniqueKind::Last) {
                item.sequence = batchStart + tally.where;
                item.line = LineAt(tallyLines->At(lastPlaces[tally.where]), &item.tag);
            } else {
                item.tag = tally.tag;
                item.line = LineAt(tallyLines->At(tally.where));
            }
        } else if (compareOptions) {
            // Written already: only its text matters.
            item.line = {};
        }
        if (compareOptions)
            item.key = text;
        holder.Add(item);
    }
    holder.EndRun();
    ++counts.spilledRuns;

    entries = std::pmr::vector<DistinctEntry>(memory);
    seen->Clear();
    tallies.clear();
    lastPlaces.clear();
    lastIndex.clear();
    if (tallyLines)
        tallyLines->Clear();
    batchStart = duplicateLines;
    if (streamFirst) {
        // The lines to come may repeat ones of any run: they wait for the
        // merge, with what it needs to write them.
        streamedUpTo = duplicateLines;
        streamFirst = false;
        countInSet = !compareOptions;
        const std::size_t block = DuplicatesBlock(duplicatesBudget);
        seen.emplace(memory, countInSet ? sizeof(std::uint64_t) : sizeof(std::uint32_t), block);
        if (compareOptions)
            tallyLines.emplace(memory, block);
    }
}

void SortFilterStage::Impl::MergeDuplicates(RunProgress* progress) {
    if (seen->Size() > 0)
        SpillDuplicates();
    // Their memory goes to the merge and the lines it keeps.
    seen.reset();
    tallyLines.reset();
    tallies = std::pmr::vector<Tally>(memory);
    lastPlaces = std::pmr::vector<std::uint64_t>(memory);
    lastIndex = std::pmr::vector<std::uint32_t>(memory);

    // Of one text, the first occurrence is written, for last the last one.
    const Flavor flavor = compareOptions ? Flavor::Keyed : Flavor::Line;
    const HeadOrder order{flavor, false, options.unique == TUniqueKind::Last};
    auto sources = FewerRuns(
        *distinctRuns, flavor,
        [&](std::vector<std::unique_ptr<MergeSource>>& group, SortRunHolder& holder) {
            Groups groups(compareOptions);
            const auto add = [&](const SortItem& item) { holder.Add(item); };
            Merge(group, progress, order, [&](const SortItem& item) { groups.Put(item, add); });
            groups.End(add);
        });
    keptLines.emplace(memory, DuplicatesBlock(duplicatesBudget));
    Groups groups(compareOptions);
    const auto decide = [&](const SortItem& item) {
        const bool written = Kept(item.count);
        counts.uniqueRemoved += written ? item.count - 1 : item.count;
        if (written && item.sequence >= streamedUpTo)
            KeepInOrder(item);
    };
    Merge(sources, progress, order, [&](const SortItem& item) { groups.Put(item, decide); });
    groups.End(decide);
    sources.clear();
    EmitKept(progress);
}

void SortFilterStage::Impl::KeepInOrder(const SortItem& item) {
    if (!kept.empty() &&
        keptLines->MemoryAfter(kLineHeader + item.line.size()) + BytesAfterPush(kept) >
            duplicatesBudget)
        SpillKept();
    kept.push_back({item.sequence, StoreLine(*keptLines, item.line, item.tag), item.count});
}

void SortFilterStage::Impl::SpillKept() {
    if (!keptRuns)
        keptRuns = makeHolder();
    std::sort(kept.begin(), kept.end(),
              [](const KeptLine& a, const KeptLine& b) { return a.sequence < b.sequence; });
    SortRunHolder& holder = *keptRuns;
    holder.BeginRun();
    for (const KeptLine& line : kept) {
        SortItem item;
        item.sequence = line.sequence;
        item.line = LineAt(keptLines->At(line.place), &item.tag);
        item.count = line.count;
        holder.Add(item);
    }
    holder.EndRun();
    ++counts.spilledRuns;
    kept.clear();
    keptLines->Clear();
}

void SortFilterStage::Impl::EmitKept(RunProgress* progress) {
    if (!keptRuns) {
        std::sort(kept.begin(), kept.end(),
                  [](const KeptLine& a, const KeptLine& b) { return a.sequence < b.sequence; });
        std::uint64_t n = 0;
        for (const KeptLine& line : kept) {
            std::uint8_t tag = 0;
            const std::string_view text = LineAt(keptLines->At(line.place), &tag);
            Emit(text, tag, line.count);
            if (progress && ++n % 65536 == 0)
                progress->Check();
        }
    } else {
        if (!kept.empty())
            SpillKept();
        kept = std::pmr::vector<KeptLine>(memory);
        keptLines.reset();
        const HeadOrder order{Flavor::Sequence};
        auto sources = FewerRuns(
            *keptRuns, Flavor::Sequence,
            [&](std::vector<std::unique_ptr<MergeSource>>& group, SortRunHolder& holder) {
                Merge(group, progress, order, [&](const SortItem& item) { holder.Add(item); });
            });
        Merge(sources, progress, order,
              [&](const SortItem& item) { Emit(item.line, item.tag, item.count); });
    }
    kept = std::pmr::vector<KeptLine>(memory);
    keptLines.reset();
}

void SortFilterStage::Impl::Emit(std::string_view line, std::uint8_t tag, std::uint64_t count) {
    if (!options.count) {
        Pass(line, tag);
        return;
    }
    // Built in place: the line's buffer stays for the next count.
    char digits[24];
    char* const end = std::to_chars(digits, digits + sizeof digits, count).ptr;
    countLine.assign(digits, static_cast<std::size_t>(end - digits));
    countLine += '\t';
    countLine += line;
    ++counts.counted;
    Pass(countLine, tag);
}

void SortFilterStage::Impl::Pass(std::string_view line, std::uint8_t tag) {
    if (holds)
        Hold(line, tag);
    else
        Out(line, tag);
}

void SortFilterStage::Impl::Out(std::string_view line, std::uint8_t tag) {
    ++counts.linesOut;
    sink(line, tag);
}

void SortFilterStage::Impl::Hold(std::string_view line, std::uint8_t tag) {
    Record record{0, StoreLine(*held, line, tag)};
    if (flavor == Flavor::Line)
        record.prefix = KeyWord(line, 0);
    else if (options.sort == TSortKind::Random)
        record.prefix = SplitMix64(seed, heldCount);
    else if (flavor == Flavor::Keyed)
        // What the key will take, as a guess for the budget: a locale's key
        // is some three bytes a character.
        keyEstimate += kKeyHeader +
                       (options.sort == TSortKind::Locale ? 3 * line.size() + 8 : line.size() + 8);
    if (chunks.empty() || chunks.back().records.size() == chunkRecords) {
        // The first chunk grows as lines come: a few lines take little.
        if (!chunks.empty())
            fullChunkBytes += chunks.back().records.capacity() * sizeof(Record);
        chunks.emplace_back(memory);
        if (chunks.size() > 1)
            chunks.back().records.reserve(chunkRecords);
    }
    chunks.back().records.push_back(record);
    ++heldCount;
    if (makeHolder && HeldMemory() > budget)
        Spill();
}

std::size_t SortFilterStage::Impl::HeldMemory() const {
    const std::size_t last = chunks.empty() ? 0 : chunks.back().records.capacity();
    return held->MemoryUsed() + fullChunkBytes + last * sizeof(Record) + keyEstimate;
}

void SortFilterStage::Impl::PrepareChunk(Chunk& chunk, KeyMaker& maker) {
    auto& records = chunk.records;
    if (flavor == Flavor::Keyed) {
        chunk.keys = std::make_unique<ByteBlocks>(memory, keyBlock);
        for (Record& record : records) {
            const std::string_view key = maker.Key(LineAt(held->At(record.place)));
            std::uint64_t place = 0;
            char* at = chunk.keys->Allocate(kKeyHeader + key.size(), place);
            const auto length = static_cast<std::uint32_t>(key.size());
            std::memcpy(at, &length, 4);
            std::memcpy(at + 4, &record.place, 8);
            if (!key.empty())
                std::memcpy(at + kKeyHeader, key.data(), key.size());
            record = {KeyWord(key, 0), place};
        }
    } else if (options.sort == TSortKind::Length) {
        for (Record& record : records)
            record.prefix = maker.Length(LineAt(held->At(record.place)));
    }
    if (reverseOnly) {
        std::reverse(records.begin(), records.end());
        return;
    }
    SortRecords(records.data(), records.data() + records.size(), maker, chunk.keys.get());
}

void SortFilterStage::Impl::SortRecords(Record* first, Record* last, KeyMaker& maker,
                                        const ByteBlocks* keyBlocks) {
    // Keys are told apart by input order (places grow with it), so the
    // result is the one stable order, whatever the algorithm.
    const bool reverse = options.reverse;
    const auto less = [reverse](const Record& a, const Record& b) {
        if (a.prefix != b.prefix)
            return (a.prefix < b.prefix) != reverse;
        return a.place < b.place;
    };
    SortByPrefix(first, last, reverse, maker.scratch);
    if (flavor == Flavor::Prefix)
        return;
    // Records whose words are equal and go on are sorted again by their next
    // word, group by group: each key is read once a word, not once for each
    // comparison, which matters where many lines start alike (paths, say).
    const auto keyOf = [&](const Record& record) {
        return flavor == Flavor::Line ? LineAt(held->At(record.place))
                                      : KeyAt(keyBlocks->At(record.place)).key;
    };
    struct Group {
        Record* first;
        Record* last;
        std::size_t depth; // where the records' words start in their keys
    };
    std::vector<Group> groups{{first, last, 0}};
    while (!groups.empty()) {
        const Group group = groups.back();
        groups.pop_back();
        for (Record* run = group.first; run != group.last;) {
            Record* end = run + 1;
            while (end != group.last && end->prefix == run->prefix)
                ++end;
            if (end - run > 1 && (run->prefix & 0xFF) == kWordGoesOn) {
                const std::size_t depth = group.depth + 7;
                constexpr std::ptrdiff_t kAhead = 8;
                for (Record* record = run; record != end; ++record) {
#if defined(__GNUC__) || defined(__clang__)
                    // The keys lie all over memory: the next few are asked for.
                    if (end - record > kAhead) {
                        const std::uint64_t ahead = record[kAhead].place;
                        __builtin_prefetch(flavor == Flavor::Line
                                               ? held->At(ahead) + kLineHeader + depth
                                               : keyBlocks->At(ahead) + kKeyHeader + depth);
                    }
#endif
                    record->prefix = KeyWord(keyOf(*record), depth);
                }
                // Records come in input order: many equal lines need no sort.
                if (!std::is_sorted(run, end, less))
                    SortByPrefix(run, end, reverse, maker.scratch);
                groups.push_back({run, end, depth});
            }
            run = end;
        }
    }
}

namespace {

// A thread beside the caller's for one piece of work. What it throws is kept
// in failure, with stop set and changed notified, under mutex; however the
// caller leaves, stop is set the same way and the thread joined first. Where
// no thread can be had (its stack would pass an address-space limit, say)
// there is none, and the caller's part of the work does all of it.
template <class Flag> class HelperThread {
public:
    template <class Work>
    HelperThread(std::mutex& mutex, std::condition_variable& changed, Flag& stop,
                 std::exception_ptr& failure, const Work& work)
        : mutex_(mutex), changed_(changed), stop_(stop) {
        try {
            thread_ = std::jthread([&mutex, &changed, &stop, &failure, &work] {
                try {
                    work();
                } catch (...) {
                    const std::lock_guard lock(mutex);
                    failure = std::current_exception();
                    stop = true;
                    changed.notify_all();
                }
            });
        } catch (const std::system_error&) {
        }
    }
    HelperThread(const HelperThread&) = delete;
    HelperThread& operator=(const HelperThread&) = delete;
    ~HelperThread() {
        {
            const std::lock_guard lock(mutex_);
            stop_ = true;
        }
        changed_.notify_all();
        Join();
    }
    void Join() {
        if (thread_.joinable())
            thread_.join();
    }

private:
    std::mutex& mutex_;
    std::condition_variable& changed_;
    Flag& stop_;
    std::jthread thread_;
};

// work(false) on a helper thread beside work(true) on the caller's; then
// what the helper threw is thrown here.
template <class Flag, class Work>
void OnBothThreads(std::mutex& mutex, std::condition_variable& changed, Flag& stop,
                   std::exception_ptr& failure, const Work& work) {
    const auto helperPart = [&] { work(false); };
    HelperThread helper(mutex, changed, stop, failure, helperPart);
    work(true);
    helper.Join();
    const std::lock_guard lock(mutex);
    if (failure)
        std::rethrow_exception(failure);
}

} // namespace

void SortFilterStage::Impl::PrepareChunks(RunProgress* progress) {
    std::atomic<std::size_t> next{0};
    std::atomic<bool> stop{false};
    const auto work = [&](KeyMaker& maker, bool checks) {
        for (std::size_t i = next++; i < chunks.size() && !stop; i = next++) {
            PrepareChunk(chunks[i], maker);
            if (checks && progress)
                progress->Check();
        }
    };
    // Both cores where there are chunks enough: keys and sorting of each
    // chunk are independent of the others.
    if (chunks.size() < 2 || UsableCores() < 2) {
        work(*keys, true);
        return;
    }
    KeyMaker other(options, collation ? collation->Clone() : nullptr);
    std::mutex mutex;
    std::condition_variable changed;
    std::exception_ptr failure;
    OnBothThreads(mutex, changed, stop, failure,
                  [&](bool isCaller) { work(isCaller ? *keys : other, isCaller); });
}

namespace {

class ChunkSource : public MergeSource {
public:
    // ahead: how many of its records the source asks for before it needs
    // them; with many sources each moves on seldom, and fewer do.
    // Of the chunk's records those from first to before last.
    ChunkSource(const Chunk& chunk, const ByteBlocks& held, Flavor flavor, std::size_t ahead,
                std::size_t first = 0, std::size_t last = SIZE_MAX)
        : chunk_(chunk), held_(held), flavor_(flavor), ahead_(ahead), next_(first),
          end_(std::min(last, chunk.records.size())) {}
    bool Next(Head& head) override {
        const std::size_t n = next_;
        const std::size_t size = end_;
        if (n == size)
            return false;
        next_ = n + 1;
        const Record& record = chunk_.records[n];
        // The lines are read in sorted order, from all over memory: the
        // next few are on their way while this one is compared.
        // (Written out here: GCC 12 drops a prefetch inside a helper of its own.)
        // A keyed sort reads the key first and then its line: keys are asked
        // for further ahead, lines once their keys are there.
        const std::size_t kAhead = ahead_;
#if defined(__GNUC__) || defined(__clang__)
        if (flavor_ != Flavor::Keyed) {
            if (n + kAhead < size)
                __builtin_prefetch(held_.At(chunk_.records[n + kAhead].place));
        } else {
            if (n + 2 * kAhead < size)
                __builtin_prefetch(chunk_.keys->At(chunk_.records[n + 2 * kAhead].place));
            if (n + kAhead < size)
                __builtin_prefetch(
                    held_.At(KeyAt(chunk_.keys->At(chunk_.records[n + kAhead].place)).line));
        }
#endif
        std::uint64_t line = record.place;
        if (flavor_ == Flavor::Keyed) {
            const KeyEntry entry = KeyAt(chunk_.keys->At(record.place));
            head.item.key = entry.key;
            head.prefix = KeyWord(entry.key, 0);
            line = entry.line;
        } else if (flavor_ == Flavor::Prefix) {
            prefix_.clear();
            AppendBigEndian(record.prefix, prefix_);
            head.item.key = prefix_;
            head.prefix = record.prefix;
        }
        head.item.sequence = line;
        head.item.line = LineAt(held_.At(line), &head.item.tag);
        if (flavor_ == Flavor::Line)
            head.prefix = KeyWord(head.item.line, 0);
        return true;
    }

private:
    const Chunk& chunk_;
    const ByteBlocks& held_;
    Flavor flavor_;
    std::size_t ahead_;
    std::size_t next_;
    std::size_t end_;
    std::string prefix_;
};

// A record as the merge orders it (for the prefix kinds without its key,
// which the order does not look at).
Head RecordHead(const Chunk& chunk, const ByteBlocks& held, Flavor flavor, const Record& record) {
    Head head;
    head.prefix = record.prefix;
    std::uint64_t line = record.place;
    if (flavor == Flavor::Keyed) {
        const KeyEntry entry = KeyAt(chunk.keys->At(record.place));
        head.item.key = entry.key;
        line = entry.line;
    }
    head.item.sequence = line;
    head.item.line = LineAt(held.At(line), &head.item.tag);
    if (flavor == Flavor::Line)
        head.prefix = KeyWord(head.item.line, 0);
    else if (flavor == Flavor::Keyed)
        head.prefix = KeyWord(head.item.key, 0);
    return head;
}

} // namespace

namespace {

// How many of the sorted splitters are at most word: a search without
// branches over a power of two of them.
std::size_t BucketOf(const std::vector<std::uint64_t>& splitters, std::uint64_t word) {
    const std::uint64_t* base = splitters.data();
    for (std::size_t n = splitters.size(); n > 1;) {
        const std::size_t half = n / 2;
        base = base[half - 1] <= word ? base + half : base;
        n -= half;
    }
    return static_cast<std::size_t>(base - splitters.data()) + (base[0] <= word ? 1 : 0);
}

} // namespace

void SortFilterStage::Impl::SortInBuckets(RunProgress* progress) {
    // The records go to buckets by their first word, between splitters
    // sampled from the chunks, all of one word in one bucket and the buckets
    // in the words' order: each bucket is sorted on its own, by this thread
    // or a helper, taken in the order they are written, and this thread
    // writes each as soon as it is sorted. Nothing is merged. A record's
    // bucket keeps input order among equal words (chunks in turn), as the
    // sort needs for its stable order.
    constexpr std::size_t kBuckets = 64;  // a power of two, for BucketOf
    constexpr std::size_t kSamples = 256; // of each chunk
    std::vector<std::uint64_t> samples;
    for (const Chunk& chunk : chunks)
        for (std::size_t i = 0; i < kSamples && !chunk.records.empty(); ++i)
            samples.push_back(chunk.records[chunk.records.size() * i / kSamples].prefix);
    std::sort(samples.begin(), samples.end());
    // Padded with words no key has (the lowest byte of a word is at most 8).
    std::vector<std::uint64_t> splitters(kBuckets - 1, ~std::uint64_t{0});
    for (std::size_t j = 1; j < kBuckets; ++j)
        splitters[j - 1] = samples[samples.size() * j / kBuckets];
    splitters.erase(std::unique(splitters.begin(), splitters.end()), splitters.end());
    splitters.resize(kBuckets - 1, ~std::uint64_t{0});
    splitters.push_back(~std::uint64_t{0});
    const std::size_t n = chunks.size();
    constexpr std::size_t kSlots = kBuckets + 1;

    // Both threads take chunks, then buckets, in turn; errors of the helper
    // come back here.
    std::mutex mutex;
    std::condition_variable changed;
    std::atomic<bool> stop{false};
    std::exception_ptr failure;
    const auto shared = [&](auto&& work) {
        stop = false;
        OnBothThreads(mutex, changed, stop, failure, work);
    };

    // Each chunk's records counted by bucket, then put in bucket order within
    // the chunk, through a buffer each thread reuses: a bucket is then its
    // piece of every chunk in turn, and no second array of all the records is
    // needed (its fresh pages cost about as much as the sorting itself).
    std::vector<std::size_t> starts(n * (kSlots + 1), 0); // a chunk's buckets, then its end
    std::atomic<std::size_t> nextChunk{0};
    shared([&](bool) {
        std::pmr::vector<Record> scratch(memory);
        std::vector<std::uint8_t> bucket;
        for (std::size_t c = nextChunk++; c < n && !stop; c = nextChunk++) {
            std::size_t* start = &starts[c * (kSlots + 1)];
            auto& records = chunks[c].records;
            bucket.resize(records.size());
            for (std::size_t i = 0; i < records.size(); ++i) {
                bucket[i] = static_cast<std::uint8_t>(BucketOf(splitters, records[i].prefix));
                ++start[bucket[i] + 1];
            }
            for (std::size_t b = 0; b < kSlots; ++b)
                start[b + 1] += start[b];
            std::vector<std::size_t> place(start, start + kSlots);
            scratch.resize(records.size());
            for (std::size_t i = 0; i < records.size(); ++i)
                scratch[place[bucket[i]]++] = records[i];
            records.swap(scratch);
        }
    });

    // Buckets in the order they are written: the larger words first for
    // reverse. Each is gathered from the chunks and sorted by this thread or
    // the helper, which keeps only a few ahead of the writing; their buffers
    // go round again.
    constexpr std::size_t kLead = 4;
    const auto bucketAt = [&](std::size_t k) { return options.reverse ? kSlots - 1 - k : k; };
    std::vector<std::vector<Record>> sortedBuckets(kSlots);
    std::vector<char> sorted(kSlots, 0);
    std::vector<std::vector<Record>> spare;
    std::size_t next = 0;    // the next bucket to sort, in written order
    std::size_t written = 0; // buckets written
    KeyMaker other(options, nullptr);
    // Called and left with the lock held.
    const auto sortBucket = [&](std::size_t k, KeyMaker& maker,
                                std::unique_lock<std::mutex>& lock) {
        std::vector<Record> records;
        if (!spare.empty()) {
            records = std::move(spare.back());
            spare.pop_back();
        }
        lock.unlock();
        const std::size_t b = bucketAt(k);
        records.clear();
        for (std::size_t c = 0; c < n; ++c) {
            const std::size_t* start = &starts[c * (kSlots + 1)];
            const Record* chunk = chunks[c].records.data();
            records.insert(records.end(), chunk + start[b], chunk + start[b + 1]);
        }
        SortRecords(records.data(), records.data() + records.size(), maker, nullptr);
        lock.lock();
        sortedBuckets[k] = std::move(records);
        sorted[k] = 1;
        changed.notify_all();
    };
    shared([&](bool isCaller) {
        std::unique_lock lock(mutex);
        if (!isCaller) {
            while (true) {
                changed.wait(lock,
                             [&] { return stop || next >= kSlots || next < written + kLead; });
                if (stop || next >= kSlots)
                    return;
                sortBucket(next++, other, lock);
            }
        }
        std::uint64_t count = 0;
        while (written < kSlots) {
            if (failure)
                return;
            const std::size_t k = written;
            if (sorted[k]) {
                std::vector<Record> records = std::move(sortedBuckets[k]);
                lock.unlock();
                const Record* first = records.data();
                const Record* last = first + records.size();
                for (const Record* record = first; record != last; ++record) {
#if defined(__GNUC__) || defined(__clang__)
                    if (last - record > 8)
                        __builtin_prefetch(held->At(record[8].place));
#endif
                    std::uint8_t tag = 0;
                    const std::string_view line = LineAt(held->At(record->place), &tag);
                    Out(line, tag);
                    if (progress && ++count % 65536 == 0)
                        progress->Check();
                }
                lock.lock();
                spare.push_back(std::move(records));
                ++written;
                changed.notify_all();
            } else if (next < kSlots && next < k + kLead) {
                sortBucket(next++, *keys, lock);
            } else {
                changed.wait(lock, [&] { return sorted[k] || failure; });
            }
        }
    });
    chunks.clear();
}

void SortFilterStage::Impl::MergeInParts(RunProgress* progress) {
    // The merged order is cut into parts by keys sampled from every chunk,
    // each part's piece of every chunk found by a binary search; parts are
    // merged on their own, in order, by this thread straight to the sink and
    // by a helper into a list of lines that this thread then writes. The
    // helper keeps only a few parts ahead, so that the lists stay small.
    constexpr std::size_t kParts = 64;
    constexpr std::size_t kSamples = 64; // of each chunk
    constexpr std::size_t kLead = 4;
    std::vector<Head> samples;
    for (const Chunk& chunk : chunks)
        for (std::size_t i = 0; i < kSamples && !chunk.records.empty(); ++i)
            samples.push_back(RecordHead(chunk, *held, flavor,
                                         chunk.records[chunk.records.size() * i / kSamples]));
    std::sort(samples.begin(), samples.end(), sortOrder);
    const std::size_t n = chunks.size();
    // bounds[c * (kParts + 1) + j]: where part j begins in chunk c.
    std::vector<std::size_t> bounds(n * (kParts + 1));
    for (std::size_t c = 0; c < n; ++c) {
        const Chunk& chunk = chunks[c];
        std::size_t* bound = &bounds[c * (kParts + 1)];
        bound[0] = 0;
        bound[kParts] = chunk.records.size();
        for (std::size_t j = 1; j < kParts; ++j) {
            const Head& splitter = samples[samples.size() * j / kParts];
            const auto at = std::partition_point(
                chunk.records.begin() + static_cast<std::ptrdiff_t>(bound[j - 1]),
                chunk.records.end(), [&](const Record& record) {
                    return sortOrder(RecordHead(chunk, *held, flavor, record), splitter);
                });
            bound[j] = static_cast<std::size_t>(at - chunk.records.begin());
        }
    }
    const std::size_t ahead = std::clamp<std::size_t>(64 / n, 1, 8);
    const auto mergePart = [&](std::size_t j, RunProgress* checks, auto&& emit) {
        std::vector<std::unique_ptr<MergeSource>> sources;
        for (std::size_t c = 0; c < n; ++c)
            sources.push_back(std::make_unique<ChunkSource>(chunks[c], *held, flavor, ahead,
                                                            bounds[c * (kParts + 1) + j],
                                                            bounds[c * (kParts + 1) + j + 1]));
        Merge(sources, checks, sortOrder, emit);
    };

    struct Part {
        std::vector<const char*> lines; // each line's place in held
        bool done = false;
    };
    std::vector<Part> parts(kParts);
    std::mutex mutex;
    std::condition_variable changed;
    std::size_t next = 0;    // the next part to merge
    std::size_t written = 0; // parts written to the sink
    bool stop = false;
    std::exception_ptr failure;
    const auto buffer = [&](std::size_t j) {
        Part& part = parts[j];
        mergePart(j, nullptr, [&](const SortItem& item) {
            part.lines.push_back(item.line.data() - kLineHeader);
        });
    };
    // The helper merges the parts ahead of the one being written, at most kLead.
    const auto helperPart = [&] {
        std::unique_lock lock(mutex);
        while (true) {
            changed.wait(lock, [&] { return stop || next >= kParts || next < written + kLead; });
            if (stop || next >= kParts)
                return;
            const std::size_t j = next++;
            lock.unlock();
            buffer(j);
            lock.lock();
            parts[j].done = true;
            changed.notify_all();
        }
    };
    HelperThread helper(mutex, changed, stop, failure, helperPart);

    std::unique_lock lock(mutex);
    while (written < kParts) {
        if (failure)
            std::rethrow_exception(failure);
        const std::size_t j = written;
        if (parts[j].done) {
            lock.unlock();
            if (progress)
                progress->Check();
            const std::vector<const char*>& lines = parts[j].lines;
            for (std::size_t i = 0; i < lines.size(); ++i) {
#if defined(__GNUC__) || defined(__clang__)
                if (i + 8 < lines.size())
                    __builtin_prefetch(lines[i + 8]);
#endif
                std::uint8_t tag = 0;
                const std::string_view line = LineAt(lines[i], &tag);
                Out(line, tag);
            }
            std::vector<const char*>().swap(parts[j].lines);
            lock.lock();
            ++written;
            changed.notify_all();
        } else if (next < kParts) {
            const std::size_t mine = next++;
            lock.unlock();
            if (progress)
                progress->Check();
            if (mine == j) {
                mergePart(mine, progress, [&](const SortItem& item) { Out(item.line, item.tag); });
                lock.lock();
                ++written;
                changed.notify_all();
            } else {
                buffer(mine);
                lock.lock();
                parts[mine].done = true;
            }
        } else {
            changed.wait(lock, [&] { return parts[j].done || failure; });
        }
    }
}

std::vector<std::unique_ptr<MergeSource>> SortFilterStage::Impl::ChunkSources() {
    std::vector<std::unique_ptr<MergeSource>> sources;
    for (const Chunk& chunk : chunks)
        sources.push_back(std::make_unique<ChunkSource>(
            chunk, *held, flavor, std::clamp<std::size_t>(64 / chunks.size(), 1, 8)));
    return sources;
}

template <class Output>
void SortFilterStage::Impl::Merge(std::vector<std::unique_ptr<MergeSource>>& sources,
                                  RunProgress* progress, const HeadOrder& order, Output&& emit) {
    // A tree of losers: each inner node keeps the source that lost the match
    // there, node 0 the winner; after the winner moves on, only its path to
    // the root is played again, one comparison a level.
    const std::size_t k = sources.size();
    if (k == 0)
        return;
    std::vector<Head> heads(k);
    std::vector<char> live(k);
    for (std::size_t i = 0; i < k; ++i)
        live[i] = sources[i]->Next(heads[i]);
    const auto beats = [&](std::size_t a, std::size_t b) {
        if (!live[a])
            return false;
        if (!live[b])
            return true;
        return order(heads[a], heads[b]);
    };
    std::vector<std::size_t> losers(k, 0);
    const auto build = [&](auto& self, std::size_t node) -> std::size_t {
        if (node >= k)
            return node - k;
        const std::size_t left = self(self, 2 * node);
        const std::size_t right = self(self, 2 * node + 1);
        if (beats(right, left)) {
            losers[node] = left;
            return right;
        }
        losers[node] = right;
        return left;
    };
    std::size_t winner = k == 1 ? 0 : build(build, 1);
    for (std::uint64_t n = 1; live[winner]; ++n) {
        emit(heads[winner].item);
        if (progress && n % 65536 == 0)
            progress->Check();
        live[winner] = sources[winner]->Next(heads[winner]);
        for (std::size_t node = (winner + k) / 2; node >= 1; node /= 2)
            if (beats(losers[node], winner))
                std::swap(losers[node], winner);
    }
}

std::vector<std::unique_ptr<MergeSource>>
SortFilterStage::Impl::FewerRuns(SortRunHolder& holder, Flavor flavor,
                                 const GroupMerge& mergeGroup) {
    std::vector<std::unique_ptr<SortRunReader>> readers = holder.TakeRuns();
    const std::size_t width = std::max<std::size_t>(holder.MaxReaders(), 2);
    while (readers.size() > width) {
        // A group of width runs merged makes width - 1 fewer: where one pass
        // can leave width runs, only as many are merged as that takes (the
        // last group smaller), else all of them, a group at a time.
        const std::size_t n = readers.size();
        const std::size_t groups = (n - width + width - 2) / (width - 1);
        const std::size_t merged = groups <= width ? n - width + groups : n;
        std::vector<std::unique_ptr<SortRunReader>> left;
        for (std::size_t first = 0; first < n; first += width) {
            const std::size_t end = std::min(first + width, merged);
            if (end - std::min(first, end) < 2) {
                for (std::size_t i = first; i < std::min(first + width, n); ++i)
                    left.push_back(std::move(readers[i]));
                continue;
            }
            std::vector<std::unique_ptr<MergeSource>> group;
            for (std::size_t i = first; i < end; ++i)
                group.push_back(std::make_unique<RunSource>(std::move(readers[i]), flavor));
            holder.BeginRun();
            mergeGroup(group, holder);
            holder.EndRun();
            for (std::size_t i = end; i < std::min(first + width, n); ++i)
                left.push_back(std::move(readers[i]));
        }
        readers = std::move(left);
        for (auto& reader : holder.TakeRuns())
            readers.push_back(std::move(reader));
    }
    std::vector<std::unique_ptr<MergeSource>> sources;
    for (auto& reader : readers)
        sources.push_back(std::make_unique<RunSource>(std::move(reader), flavor));
    return sources;
}

void SortFilterStage::Impl::Spill() {
    if (!sortRuns)
        sortRuns = makeHolder();
    PrepareChunks(nullptr);
    auto sources = ChunkSources();
    SortRunHolder& holder = *sortRuns;
    holder.BeginRun();
    Merge(sources, nullptr, sortOrder, [&](const SortItem& item) {
        SortItem out = item;
        if (flavor == Flavor::Line || reverseOnly)
            out.key = {};
        holder.Add(out);
    });
    holder.EndRun();
    ++counts.spilledRuns;
    sources.clear();
    chunks.clear();
    fullChunkBytes = 0;
    held->Clear();
    keyEstimate = 0;
}

void SortFilterStage::Impl::Finish(RunProgress* progress) {
    if (finished)
        throw std::logic_error("SortFilterStage::Finish called twice");
    finished = true;
    FinishDuplicates(progress);
    if (!holds)
        return;
    // Many lines held in memory alone are sorted, or merged, on two threads.
    const bool onTwoThreads =
        !sortRuns && chunks.size() >= 2 && heldCount >= kMergeInParts && UsableCores() > 1;
    if (onTwoThreads && flavor == Flavor::Line) {
        SortInBuckets(progress);
    } else {
        PrepareChunks(progress);
        if (onTwoThreads) {
            MergeInParts(progress);
        } else {
            auto sources = ChunkSources();
            if (sortRuns) {
                auto runs = FewerRuns(
                    *sortRuns, flavor,
                    [&](std::vector<std::unique_ptr<MergeSource>>& group, SortRunHolder& holder) {
                        Merge(group, progress, sortOrder,
                              [&](const SortItem& item) { holder.Add(item); });
                    });
                for (auto& run : runs)
                    sources.push_back(std::move(run));
            }
            Merge(sources, progress, sortOrder,
                  [&](const SortItem& item) { Out(item.line, item.tag); });
        }
    }
    if (options.sort != TSortKind::None)
        counts.sorted = heldCount;
    if (options.reverse)
        counts.reversed = heldCount;
    chunks.clear();
    held->Clear();
}

std::size_t SortFilterStage::Impl::MemoryUsed() const {
    std::size_t bytes = 0;
    if (seen)
        bytes += seen->MemoryUsed() + tallies.capacity() * sizeof(Tally) +
                 (lastPlaces.capacity() + lastIndex.capacity()) * sizeof(std::uint64_t);
    if (tallyLines)
        bytes += tallyLines->MemoryUsed();
    if (keptLines)
        bytes += keptLines->MemoryUsed() + kept.capacity() * sizeof(KeptLine);
    if (held) {
        bytes += held->MemoryUsed();
        for (const Chunk& chunk : chunks)
            bytes += chunk.records.capacity() * sizeof(Record) +
                     (chunk.keys ? chunk.keys->MemoryUsed() : 0);
    }
    return bytes;
}

SortFilterStage::SortFilterStage(const TSortFilterOptions& options, StageSink sink,
                                 std::pmr::memory_resource* memory,
                                 std::shared_ptr<const StagePatterns> patterns)
    : impl_(std::make_unique<Impl>(options, std::move(sink), memory, std::move(patterns))) {}

SortFilterStage::~SortFilterStage() = default;

void SortFilterStage::SpillTo(SortRunHolders makeHolder, std::size_t budget) {
    Impl& s = *impl_;
    s.makeHolder = std::move(makeHolder);
    // Where the duplicates and the sort hold lines at the same time, each
    // keeps to half.
    const bool both = s.seen && s.holds;
    s.budget = both ? budget / 2 : budget;
    s.duplicatesBudget = both ? budget / 2 : budget;
    // Pieces small enough that a small budget is kept to.
    s.chunkRecords =
        std::clamp<std::size_t>(s.budget / (16 * sizeof(Record)), 16, kMaxChunkRecords);
    s.keyBlock = std::clamp<std::size_t>(s.budget / 16, 4096, kMaxKeyBlock);
    if (s.held)
        s.held.emplace(s.memory, std::clamp<std::size_t>(s.budget / 16, 4096, kMaxBlock));
    if (s.seen) {
        const std::size_t block = DuplicatesBlock(s.duplicatesBudget);
        s.seen.emplace(s.memory,
                       s.streamFirst  ? 0
                       : s.countInSet ? sizeof(std::uint64_t)
                                      : sizeof(std::uint32_t),
                       block);
        if (s.tallyLines)
            s.tallyLines.emplace(s.memory, block);
    }
}

void SortFilterStage::Add(std::string_view line, std::uint64_t lineNumber, std::uint8_t tag) {
    impl_->Add(line, lineNumber, tag);
}

void SortFilterStage::AddBatch(std::span<const std::string_view> lines,
                               std::span<const std::uint64_t> lineNumbers,
                               std::span<const std::uint8_t> tags) {
    impl_->AddBatch(lines, lineNumbers, tags);
}

void SortFilterStage::Finish(RunProgress* progress) {
    impl_->Finish(progress);
}

const TSortFilterCounts& SortFilterStage::Counts() const {
    return impl_->counts;
}

std::size_t SortFilterStage::MemoryUsed() const {
    return impl_->MemoryUsed();
}

} // namespace tarvolin
