// The single-byte code page through which the editor shows the bytes the core
// works on. Every one of the 256 byte values has its own character, so text
// goes from bytes to characters and back without loss.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace tarvolin {

// The ANSI code page Windows would use for a POSIX locale name such as
// "tr_TR.UTF-8" or "sr_RS@latin": 1250, 1251, 1253 to 1258 or 874 for the
// languages written with those scripts, 1252 for all others, C and POSIX included.
int AnsiCodePageForLocale(std::string_view localeName);

// The locale that decides the character type: LC_ALL, else LC_CTYPE, else LANG.
std::string UserCtypeLocaleName();

class CodePage {
public:
    explicit CodePage(int number);

    // The code page of the user's locale; built once.
    static const CodePage& System();

    int Number() const { return number_; }
    char32_t CharOf(unsigned char byte) const { return chars_[byte]; }
    // The byte that shows the character, or '?' when the code page lacks it.
    unsigned char ByteOf(char32_t character) const;
    bool HasChar(char32_t character) const;

    // Bytes to UTF-8, appended to out.
    void AppendUtf8(std::string& out, std::string_view bytes) const;
    std::string ToUtf8(std::string_view bytes) const;

    // UTF-8 to bytes; a character the code page lacks, and a malformed
    // sequence, becomes '?'. Returns how many characters were replaced.
    std::size_t AppendBytes(std::string& out, std::string_view utf8) const;
    std::string FromUtf8(std::string_view utf8) const;

    // UTF-8 in which every character the code page lacks became '?'.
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
