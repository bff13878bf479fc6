/*
 * Converts text between a single-byte code page and UTF-8 with tables that the constructor builds
 * through iconv. Bytes become UTF-8 by a table lookup; the way back decodes UTF-8 and finds each
 * non-ASCII character by binary search in the sorted reverse table, with '?' for what is not
 * there. Runs of ASCII are copied whole, being the same on both sides. For the UTF-8 code page the
 * tables stay zeroed, so the text conversions test IsUtf8() first and pass the bytes through.
 */
#include "CodePage.h"

#include <algorithm>
#include <cstdlib>
#include <iconv.h>
#include <map>
#include <stdexcept>

namespace tarvolin {

namespace {

// Undefined bytes above 0x9F go to the private use area, so that no two bytes
// share a character.
constexpr char32_t kUndefinedHighBase = 0xF700;

// Returns 0 when iconv rejects the byte or gives anything but exactly one character; the
// constructor then picks a substitute.
char32_t ConvertByte(iconv_t cd, unsigned char byte) {
    char in[1] = {static_cast<char>(byte)};
    char32_t out[4] = {};
    char* inPtr = in;
    std::size_t inLeft = 1;
    char* outPtr = reinterpret_cast<char*>(out);
    std::size_t outLeft = sizeof out;
    // One descriptor serves all the bytes, so any state an earlier byte left is reset first.
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    if (iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft) == static_cast<std::size_t>(-1))
        return 0;
    // Converters that combine characters keep the last one back until flushed.
    iconv(cd, nullptr, nullptr, &outPtr, &outLeft);
    // outLeft counts down from 16 bytes, so exactly one character leaves 12.
    if (sizeof out - outLeft != sizeof(char32_t))
        return 0;
    return out[0];
}

// Returns i itself when the byte there is not ASCII, and s.size() when the run reaches the end.
std::size_t AsciiRunEnd(std::string_view s, std::size_t i) {
    while (i < s.size() && static_cast<unsigned char>(s[i]) < 0x80)
        ++i;
    return i;
}

// Copies the runs of ASCII in utf8 to out and hands every other character to
// onChar, decoded and as it was encoded (a malformed byte as kNoCodePoint).
template <class OnChar>
void ForEachNonAscii(std::string& out, std::string_view utf8, OnChar&& onChar) {
    std::size_t i = 0;
    while (i < utf8.size()) {
        const std::size_t end = AsciiRunEnd(utf8, i);
        out.append(utf8.data() + i, end - i);
        i = end;
        if (i == utf8.size())
            break;
        const TextChar c = Utf8CharAt(utf8, i);
        onChar(c.code, utf8.substr(i, c.length));
        i += c.length;
    }
}

} // namespace

// Throws when iconv cannot open a converter for the number. The order matters: chars_ is filled
// first, and utf8_ and upper_ are derived from it.
CodePage::CodePage(int number) : number_(number) {
    if (IsUtf8())
        return;
    const std::string name = "CP" + std::to_string(number);
    iconv_t cd = iconv_open("UTF-32LE", name.c_str());
    if (cd == reinterpret_cast<iconv_t>(-1))
        throw std::runtime_error("Code page " + std::to_string(number) + " is not available");
    for (int byte = 0; byte < 256; ++byte) {
        char32_t c = byte;
        if (byte >= 0x80) {
            c = ConvertByte(cd, static_cast<unsigned char>(byte));
            // An undefined 0x81 stays U+0081, while an undefined 0xFF becomes 0xF700 + 0xFF =
            // U+F7FF.
            if (c == 0)
                c = byte <= 0x9F ? static_cast<char32_t>(byte) : kUndefinedHighBase + byte;
        }
        chars_[byte] = c;
    }
    iconv_close(cd);

    for (int byte = 0; byte < 256; ++byte) {
        const char32_t c = chars_[byte];
        Utf8Char& u = utf8_[byte];
        if (c < 0x80) {
            u = {1, {static_cast<char>(c), 0, 0}};
        } else if (c < 0x800) {
            // U+00E9 gives 0xC0 | 0x03 = 0xC3 and 0x80 | 0x29 = 0xA9.
            u = {2, {static_cast<char>(0xC0 | (c >> 6)), static_cast<char>(0x80 | (c & 0x3F)), 0}};
        } else {
            // U+20AC gives 0xE2, 0x82, 0xAC. Three bytes reach up to U+FFFF, which is all that
            // Utf8Char has room for.
            u = {3,
                 {static_cast<char>(0xE0 | (c >> 12)), static_cast<char>(0x80 | ((c >> 6) & 0x3F)),
                  static_cast<char>(0x80 | (c & 0x3F))}};
        }
        // ASCII is left out because ByteOf and HasChar answer it without a search.
        if (byte >= 0x80)
            upper_[byte - 0x80] = {c, static_cast<unsigned char>(byte)};
    }
    // The binary searches in HasChar and ByteOf depend on this order.
    std::sort(upper_.begin(), upper_.end(), [](const ReverseEntry& a, const ReverseEntry& b) {
        return a.character < b.character;
    });
}

// Builds a code page on its first request. The references stay valid because map nodes do not move
// and nothing is erased; a constructor that throws leaves no entry, so the next call tries again.
const CodePage& CodePage::Of(TextEncoding encoding) {
    static std::map<int, CodePage> built;
    return built.try_emplace(encoding.codePage, encoding.codePage).first->second;
}

bool CodePage::HasChar(char32_t character) const {
    if (character < 0x80)
        return true;
    auto it =
        std::lower_bound(upper_.begin(), upper_.end(), character,
                         [](const ReverseEntry& entry, char32_t c) { return entry.character < c; });
    return it != upper_.end() && it->character == character;
}

// A '?' can mean the character itself or a missing one; HasChar tells them apart.
unsigned char CodePage::ByteOf(char32_t character) const {
    if (character < 0x80)
        return static_cast<unsigned char>(character);
    auto it =
        std::lower_bound(upper_.begin(), upper_.end(), character,
                         [](const ReverseEntry& entry, char32_t c) { return entry.character < c; });
    return it != upper_.end() && it->character == character ? it->byte : '?';
}

void CodePage::AppendUtf8(std::string& out, std::string_view bytes) const {
    if (IsUtf8()) {
        out.append(bytes);
        return;
    }
    std::size_t i = 0;
    while (i < bytes.size()) {
        const std::size_t end = AsciiRunEnd(bytes, i);
        out.append(bytes.data() + i, end - i);
        for (i = end; i < bytes.size() && static_cast<unsigned char>(bytes[i]) >= 0x80; ++i) {
            const Utf8Char& u = utf8_[static_cast<unsigned char>(bytes[i])];
            out.append(u.bytes, u.size);
        }
    }
}

// Adds up the same table sizes that AppendUtf8 writes, one to three for each byte.
std::size_t CodePage::Utf8Size(std::string_view bytes) const {
    if (IsUtf8())
        return bytes.size();
    std::size_t size = 0;
    for (const char byte : bytes)
        size += utf8_[static_cast<unsigned char>(byte)].size;
    return size;
}

std::string CodePage::ToUtf8(std::string_view bytes) const {
    std::string out;
    // An estimate with an eighth to spare; the string still grows if many bytes need two or three.
    out.reserve(bytes.size() + bytes.size() / 8);
    AppendUtf8(out, bytes);
    return out;
}

std::size_t CodePage::AppendBytes(std::string& out, std::string_view utf8) const {
    if (IsUtf8()) {
        out.append(utf8);
        return 0;
    }
    std::size_t replaced = 0;
    ForEachNonAscii(out, utf8, [&](std::int32_t c, std::string_view) {
        const unsigned char byte = c < 0 ? '?' : ByteOf(static_cast<char32_t>(c));
        // Only non-ASCII characters and malformed bytes arrive here, so '?' is always a
        // replacement and never a question mark from the text.
        if (byte == '?')
            ++replaced;
        out.push_back(static_cast<char>(byte));
    });
    return replaced;
}

void CodePage::ForEachBytePiece(
    std::string_view utf8,
    const std::function<void(std::string_view bytes, std::size_t utf8Bytes)>& onPiece) const {
    // Small enough that the buffer costs nothing beside the text.
    constexpr std::size_t kPiece = std::size_t{1} << 18;
    std::string bytes;
    // A character takes at most as many bytes as in UTF-8, and one more
    // than a piece: room for any piece, taken once.
    if (!IsUtf8())
        bytes.reserve(kPiece + 4);
    while (!utf8.empty()) {
        // A piece ends before a lead byte, never inside a character.
        std::size_t size = std::min(utf8.size(), kPiece);
        // Continuation bytes have the form 10xxxxxx; the piece grows past them to the next byte of
        // another form.
        while (size < utf8.size() && (static_cast<unsigned char>(utf8[size]) & 0xC0) == 0x80)
            ++size;
        const std::string_view piece = utf8.substr(0, size);
        if (IsUtf8()) {
            onPiece(piece, size);
        } else {
            // Clearing ends the previous piece's view, so onPiece must use or copy its bytes
            // before it returns.
            bytes.clear();
            AppendBytes(bytes, piece);
            onPiece(bytes, size);
        }
        utf8.remove_prefix(size);
    }
}

bool CodePage::IsUtf8Of(std::string_view utf8, std::string_view bytes) const {
    if (IsUtf8())
        return utf8 == bytes;
    // A character for each byte, of one to three bytes each.
    if (utf8.size() < bytes.size() || utf8.size() > 3 * bytes.size())
        return false;
    bool same = true;
    std::size_t at = 0;
    ForEachBytePiece(utf8, [&](std::string_view piece, std::size_t) {
        // After a mismatch same stays false and substr is no longer called, so at may run past the
        // end of bytes without substr throwing.
        same = same && bytes.substr(at, piece.size()) == piece;
        at += piece.size();
    });
    // The length test catches bytes that go on after the converted text has ended.
    return same && at == bytes.size();
}

std::string CodePage::FromUtf8(std::string_view utf8) const {
    std::string out;
    out.reserve(utf8.size());
    AppendBytes(out, utf8);
    return out;
}

// changed may be null. Characters the code page has keep their original encoding, so nothing is
// encoded anew.
std::string CodePage::SanitizeUtf8(std::string_view utf8, bool* changed) const {
    if (IsUtf8()) {
        if (changed)
            *changed = false;
        return std::string(utf8);
    }
    std::string out;
    out.reserve(utf8.size());
    bool any = false;
    ForEachNonAscii(out, utf8, [&](std::int32_t c, std::string_view encoded) {
        // The sign is tested before the cast, which would turn a negative code into a huge
        // character.
        if (c >= 0 && HasChar(static_cast<char32_t>(c))) {
            out.append(encoded);
        } else {
            out.push_back('?');
            any = true;
        }
    });
    if (changed)
        *changed = any;
    return out;
}

} // namespace tarvolin
