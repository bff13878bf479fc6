// The code page through which the editor shows the bytes the core works on.
// In a single-byte code page every one of the 256 byte values has its own
// character, so text goes from bytes to characters and back without loss. In
// UTF-8 (code page 65001) the bytes are the editor's text as they are.
#pragma once

#include "TextMode.h"

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace tarvolin {

class CodePage {
public:
    explicit CodePage(int number);

    // The code page of an encoding; each is built once.
    static const CodePage& Of(TextEncoding encoding);
    // The code page of the user's locale.
    static const CodePage& System() { return Of(UserEncoding()); }

    int Number() const { return number_; }
    TextEncoding Encoding() const { return {number_}; }
    bool IsUtf8() const { return number_ == kUtf8CodePage; }
    // Of a single-byte code page:
    char32_t CharOf(unsigned char byte) const { return chars_[byte]; }
    // The byte that shows the character, or '?' when the code page lacks it.
    unsigned char ByteOf(char32_t character) const;
    bool HasChar(char32_t character) const;

    // Bytes to UTF-8, appended to out.
    void AppendUtf8(std::string& out, std::string_view bytes) const;
    std::string ToUtf8(std::string_view bytes) const;
    // The size of ToUtf8(bytes), without making it.
    std::size_t Utf8Size(std::string_view bytes) const;

    // UTF-8 to bytes; in a single-byte code page a character it lacks, and a
    // malformed sequence, becomes '?'. Returns how many characters were replaced.
    std::size_t AppendBytes(std::string& out, std::string_view utf8) const;
    // The bytes of a UTF-8 text in pieces of whole characters, about a
    // quarter megabyte each, in order: onPiece(bytes, UTF-8 bytes they came from).
    // In UTF-8 the pieces are the text's own.
    void ForEachBytePiece(
        std::string_view utf8,
        const std::function<void(std::string_view bytes, std::size_t utf8Bytes)>& onPiece) const;
    std::string FromUtf8(std::string_view utf8) const;
    // Whether FromUtf8(utf8) gives these bytes; no copy of a large text is
    // made to tell.
    bool IsUtf8Of(std::string_view utf8, std::string_view bytes) const;

    // UTF-8 in which every character the code page lacks became '?' (in
    // UTF-8, the text as it is).
    std::string SanitizeUtf8(std::string_view utf8, bool* changed = nullptr) const;

private:
    struct Utf8Char {
        std::uint8_t size;
        char bytes[3];
    };
    struct ReverseEntry {
        char32_t character;
        unsigned char byte;
    };

    int number_;
    std::array<char32_t, 256> chars_{};
    std::array<Utf8Char, 256> utf8_{};
    std::array<ReverseEntry, 128> upper_{}; // bytes 128..255 sorted by character
};

} // namespace tarvolin
