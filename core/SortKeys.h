// Keys for the duplicates and the sort: each line's key is a byte string that
// compares with memcmp in the order its sort kind wants, so that lines are
// sorted by comparing bytes, and runs of sorted lines can be written out and
// merged by the same comparison. Equal keys are told apart by input order.
#pragma once

#include "SortFilter.h"
#include "TextMode.h"

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

struct UCollator;

namespace tarvolin {

// The key field of a line (see TSortFilterOptions::keyField); the whole line
// for field 0, an empty text for a field the line does not have.
std::string_view KeyField(std::string_view line, std::int64_t field, std::string_view separator,
                          TextMode mode);

// The text that duplicates and sorts compare: with ignoreSpace, white space at
// both ends dropped and every inner run of it one space; with ignoreCase, each
// character simply case folded (ASCII only in single-byte mode). Malformed
// bytes stay as they are. The text itself when neither applies, else a view
// of scratch.
std::string_view ComparedText(std::string_view text, TextMode mode, bool ignoreCase,
                              bool ignoreSpace, std::string& scratch);

// Natural order: runs of decimal digits by value (any length), other runs as
// text, a digit run before any other run; where all runs are equal in value,
// fewer leading zeros first at the first digit run whose zeros differ. text is
// already compared text (ComparedText).
void AppendNaturalKey(std::string_view text, TextMode mode, std::string& key);

// Numeric order by the text's leading number: optional white space, a sign,
// digits with at most one '.', and an exponent (e or E, a sign, digits). The
// value decides exactly, without rounding or overflow; text without a number
// comes after every number.
void AppendNumericKey(std::string_view text, TextMode mode, std::string& key);

// The n-th output (from 0) of SplitMix64 started at seed: the random sort's
// key of the n-th line it sorts. Written down here, not taken from a library,
// so that a seed gives the same order on every machine:
//   z = seed + (n + 1) * 0x9E3779B97F4A7C15 (mod 2^64)
//   z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9
//   z = (z ^ (z >> 27)) * 0x94D049BB133111EB
//   result = z ^ (z >> 31)
constexpr std::uint64_t SplitMix64(std::uint64_t seed, std::uint64_t n) {
    std::uint64_t z = seed + (n + 1) * 0x9E37'79B9'7F4A'7C15ull;
    z = (z ^ (z >> 30)) * 0xBF58'476D'1CE4'E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D0'49BB'1331'11EBull;
    return z ^ (z >> 31);
}

// Appends value as 8 bytes, most significant first: such keys compare as the
// numbers do.
void AppendBigEndian(std::uint64_t value, std::string& key);

// A collation ICU does not have.
class CollationError : public std::runtime_error {
public:
    explicit CollationError(std::string_view id);
};

// ICU collation keys for one thread; Clone() gives another for another thread.
class CollationKeys {
public:
    // id: an ICU locale ID ("de", "sv", "zh_TW"); empty for DefaultCollation().
    // With ignoreCase, case does not count but accents do. Throws
    // CollationError for an ID whose language ICU does not know.
    CollationKeys(std::string_view id, bool ignoreCase);
    ~CollationKeys();
    CollationKeys(const CollationKeys&) = delete;
    CollationKeys& operator=(const CollationKeys&) = delete;
    std::unique_ptr<CollationKeys> Clone() const;

    // Appends text's collation key. Each malformed byte (in single-byte mode
    // each byte from 128 up, a character the rules do not know) counts as a
    // code point of its own that no character has, so that no two different
    // texts become equal through them.
    void Append(std::string_view text, TextMode mode, std::string& key);

private:
    explicit CollationKeys(UCollator* collator) : collator_(collator) {}
    UCollator* collator_;
    std::u16string utf16_;
};

} // namespace tarvolin
