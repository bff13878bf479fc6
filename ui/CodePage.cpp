#include "CodePage.h"

#include <algorithm>
#include <cstdlib>
#include <iconv.h>
#include <stdexcept>

namespace tarvolin {

namespace {

struct LanguageCodePage {
    std::string_view language;
    int codePage;
};

// Languages whose Windows locales use a code page other than 1252.
constexpr LanguageCodePage kLanguageCodePages[] = {
    {"pl", 1250}, {"cs", 1250}, {"sk", 1250},  {"hu", 1250}, {"sl", 1250},  {"hr", 1250},
    {"ro", 1250}, {"sq", 1250}, {"bs", 1250},  {"tk", 1250}, {"hsb", 1250}, {"dsb", 1250},
    {"ru", 1251}, {"uk", 1251}, {"be", 1251},  {"bg", 1251}, {"mk", 1251},  {"sr", 1251},
    {"kk", 1251}, {"ky", 1251}, {"tt", 1251},  {"mn", 1251}, {"ba", 1251},  {"sah", 1251},
    {"tg", 1251}, {"cv", 1251}, {"el", 1253},  {"tr", 1254}, {"az", 1254},  {"uz", 1254},
    {"he", 1255}, {"iw", 1255}, {"yi", 1255},  {"ar", 1256}, {"fa", 1256},  {"ur", 1256},
    {"ug", 1256}, {"ps", 1256}, {"ckb", 1256}, {"sd", 1256}, {"et", 1257},  {"lv", 1257},
    {"lt", 1257}, {"vi", 1258}, {"th", 874},
};

// Where the script, not the language, decides.
int ScriptOverride(std::string_view language, std::string_view modifier) {
    if (language == "sr" && modifier == "latin")
        return 1250;
    if ((language == "az" || language == "uz") && modifier == "cyrillic")
        return 1251;
    return 0;
}

// Undefined bytes above 0x9F go to the private use area, so that no two bytes
// share a character.
constexpr char32_t kUndefinedHighBase = 0xF700;

char32_t ConvertByte(iconv_t cd, unsigned char byte) {
    char in[1] = {static_cast<char>(byte)};
    char32_t out[4] = {};
    char* inPtr = in;
    std::size_t inLeft = 1;
    char* outPtr = reinterpret_cast<char*>(out);
    std::size_t outLeft = sizeof out;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    if (iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft) == static_cast<std::size_t>(-1))
        return 0;
    // Converters that combine characters keep the last one back until flushed.
    iconv(cd, nullptr, nullptr, &outPtr, &outLeft);
    if (sizeof out - outLeft != sizeof(char32_t))
        return 0;
    return out[0];
}

// Returns the length of the sequence at s[i] (at least 1) and its character,
// U+FFFD when malformed.
std::size_t DecodeUtf8(std::string_view s, std::size_t i, char32_t& c) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char lead = byte(i);
    std::size_t len;
    if (lead < 0x80) {
        c = lead;
        return 1;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
        len = 2;
        c = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        len = 3;
        c = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        len = 4;
        c = lead & 0x07;
    } else {
        c = 0xFFFD;
        return 1;
    }
    for (std::size_t k = 1; k < len; ++k) {
        if (i + k >= s.size() || (byte(i + k) & 0xC0) != 0x80) {
            c = 0xFFFD;
            return k;
        }
        c = (c << 6) | (byte(i + k) & 0x3F);
    }
    const bool overlong = (len == 3 && c < 0x800) || (len == 4 && c < 0x10000);
    if (overlong || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
        c = 0xFFFD;
    return len;
}

std::size_t AsciiRunEnd(std::string_view s, std::size_t i) {
    while (i < s.size() && static_cast<unsigned char>(s[i]) < 0x80)
        ++i;
    return i;
}

// Copies the runs of ASCII in utf8 to out and hands every other character to
// onChar, decoded and as it was encoded (a malformed sequence as U+FFFD).
template <class OnChar>
void ForEachNonAscii(std::string& out, std::string_view utf8, OnChar&& onChar) {
    std::size_t i = 0;
    while (i < utf8.size()) {
        const std::size_t end = AsciiRunEnd(utf8, i);
        out.append(utf8.data() + i, end - i);
        i = end;
        if (i == utf8.size())
            break;
        char32_t c;
        const std::size_t length = DecodeUtf8(utf8, i, c);
        onChar(c, utf8.substr(i, length));
        i += length;
    }
}

} // namespace

int AnsiCodePageForLocale(std::string_view name) {
    const std::size_t at = name.find('@');
    const std::string_view modifier = at == std::string_view::npos ? "" : name.substr(at + 1);
    const std::string_view language = name.substr(0, name.find_first_of("_.@"));
    if (int cp = ScriptOverride(language, modifier))
        return cp;
    for (const auto& entry : kLanguageCodePages)
        if (entry.language == language)
            return entry.codePage;
    return 1252;
}

std::string UserCtypeLocaleName() {
    for (const char* variable : {"LC_ALL", "LC_CTYPE", "LANG"})
        if (const char* value = std::getenv(variable); value && *value)
            return value;
    return "C";
}

CodePage::CodePage(int number) : number_(number) {
    const std::string name = "CP" + std::to_string(number);
    iconv_t cd = iconv_open("UTF-32LE", name.c_str());
    if (cd == reinterpret_cast<iconv_t>(-1))
        throw std::runtime_error("Code page " + std::to_string(number) + " is not available");
    for (int byte = 0; byte < 256; ++byte) {
        char32_t c = byte;
        if (byte >= 0x80) {
            c = ConvertByte(cd, static_cast<unsigned char>(byte));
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
            u = {2, {static_cast<char>(0xC0 | (c >> 6)), static_cast<char>(0x80 | (c & 0x3F)), 0}};
        } else {
            u = {3,
                 {static_cast<char>(0xE0 | (c >> 12)), static_cast<char>(0x80 | ((c >> 6) & 0x3F)),
                  static_cast<char>(0x80 | (c & 0x3F))}};
        }
        if (byte >= 0x80)
            upper_[byte - 0x80] = {c, static_cast<unsigned char>(byte)};
    }
    std::sort(upper_.begin(), upper_.end(), [](const ReverseEntry& a, const ReverseEntry& b) {
        return a.character < b.character;
    });
}

const CodePage& CodePage::System() {
    static const CodePage page(AnsiCodePageForLocale(UserCtypeLocaleName()));
    return page;
}

bool CodePage::HasChar(char32_t character) const {
    if (character < 0x80)
        return true;
    auto it =
        std::lower_bound(upper_.begin(), upper_.end(), character,
                         [](const ReverseEntry& entry, char32_t c) { return entry.character < c; });
    return it != upper_.end() && it->character == character;
}

unsigned char CodePage::ByteOf(char32_t character) const {
    if (character < 0x80)
        return static_cast<unsigned char>(character);
    auto it =
        std::lower_bound(upper_.begin(), upper_.end(), character,
                         [](const ReverseEntry& entry, char32_t c) { return entry.character < c; });
    return it != upper_.end() && it->character == character ? it->byte : '?';
}

void CodePage::AppendUtf8(std::string& out, std::string_view bytes) const {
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

std::string CodePage::ToUtf8(std::string_view bytes) const {
    std::string out;
    out.reserve(bytes.size() + bytes.size() / 8);
    AppendUtf8(out, bytes);
    return out;
}

std::size_t CodePage::AppendBytes(std::string& out, std::string_view utf8) const {
    std::size_t replaced = 0;
    ForEachNonAscii(out, utf8, [&](char32_t c, std::string_view) {
        const unsigned char byte = ByteOf(c);
        if (byte == '?')
            ++replaced;
        out.push_back(static_cast<char>(byte));
    });
    return replaced;
}

std::string CodePage::FromUtf8(std::string_view utf8) const {
    std::string out;
    out.reserve(utf8.size());
    AppendBytes(out, utf8);
    return out;
}

std::string CodePage::SanitizeUtf8(std::string_view utf8, bool* changed) const {
    std::string out;
    out.reserve(utf8.size());
    bool any = false;
    ForEachNonAscii(out, utf8, [&](char32_t c, std::string_view encoded) {
        if (c != 0xFFFD && HasChar(c)) {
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
