/*
 * Writes the shell command that runs tarvolin-cli with the given options. WindowSettings turns the
 * options and the editor's encoding into run settings, CommandOptions writes out what
 * CarriedOptions returns for them, with Quoted making each value one shell word, and CommandText
 * joins the pieces with spaces. The same locale encoding has to go through all these steps,
 * because it decides both whether settings name an encoding and which bytes may stand as they are.
 * A value that cannot be carried throws CommandTextError, and no command comes back.
 */
#include "CommandText.h"

#include "SettingsOptions.h"

#include <algorithm>
#include <string_view>
#include <vector>

namespace tarvolin {

namespace {

// Characters that mean nothing to a shell anywhere in an argument (zsh's
// leading '=' included), so that a simple number or word goes unquoted.
bool IsPlainWordChar(unsigned char c) {
    // Setting bit 0x20 folds A-Z onto a-z. Bytes from 0x80 up stay above 'z', so a value with
    // non-ASCII text is quoted.
    return (c >= '0' && c <= '9') || ((c | 0x20) >= 'a' && (c | 0x20) <= 'z') ||
           std::string_view("_-.,:/@+%").find(static_cast<char>(c)) != std::string_view::npos;
}

bool IsControl(unsigned char c) {
    return c < 0x20 || c == 0x7F;
}

// Which bytes of value go as printf escapes.
std::vector<bool> EscapedBytes(std::string_view value, TextMode mode, bool sameEncoding) {
    std::vector<bool> escaped(value.size(), false);
    for (std::size_t i = 0; i < value.size();) {
        const auto byte = static_cast<unsigned char>(value[i]);
        if (byte < 0x80) {
            escaped[i++] = IsControl(byte);
            continue;
        }
        // Bytes that the clipboard's text would not bring back as they are.
        std::size_t length = 1;
        // Where the encoding differs from the locale's, every byte from 0x80 up is escaped. Where
        // it is the same, UTF-8 text has just the sequences without a code point and the control
        // characters U+0080 to U+009F escaped.
        bool escape = !sameEncoding;
        if (sameEncoding && mode == TextMode::Utf8) {
            const TextChar c = Utf8CharAt(value, i);
            length = c.length;
            escape = c.code == kNoCodePoint || c.code < 0xA0;
        }
        std::fill_n(escaped.begin() + static_cast<std::ptrdiff_t>(i), length, escape);
        i += length;
    }
    return escaped;
}

// The byte is cut into 2, 3 and 3 bits, one digit each: 0xC3 gives \303 and 0x0A gives \012.
void AppendOctal(std::string& out, unsigned char byte) {
    out += '\\';
    out += static_cast<char>('0' + (byte >> 6));
    out += static_cast<char>('0' + ((byte >> 3) & 7));
    out += static_cast<char>('0' + (byte & 7));
}

// One shell word that expands to exactly the bytes of value.
std::string Quoted(std::string_view option, std::string_view value, TextMode mode,
                   bool sameEncoding) {
    if (value.find('\0') != std::string_view::npos)
        throw CommandTextError("The value of " + std::string(option) +
                               " holds a NUL character, which no command line can carry");
    // all_of also holds for an empty value, which unquoted would vanish from the command, hence
    // the test before it.
    if (!value.empty() && std::all_of(value.begin(), value.end(), [](char c) {
            return IsPlainWordChar(static_cast<unsigned char>(c));
        }))
        return std::string(value);
    if (value.empty())
        return "''";

    const std::vector<bool> escaped = EscapedBytes(value, mode, sameEncoding);
    std::string word;
    for (std::size_t i = 0; i < value.size();) {
        if (escaped[i]) {
            // The double quotes keep the shell from splitting the result. A value of a, line feed,
            // b becomes 'a'"$(printf '\012\142')", with b inside the line feed's substitution.
            word += "\"$(printf '";
            // A command substitution drops the line feeds at its end: the byte
            // after one goes into the same substitution.
            while (i < value.size() && (escaped[i] || value[i - 1] == '\n'))
                AppendOctal(word, static_cast<unsigned char>(value[i++]));
            if (value[i - 1] == '\n')
                throw CommandTextError("The value of " + std::string(option) +
                                       " ends with a line feed, which a command on one line "
                                       "cannot carry");
            word += "')\"";
        } else {
            word += '\'';
            for (; i < value.size() && !escaped[i]; ++i) {
                // A single quote cannot stand inside single quotes, so the word is closed, the
                // quote escaped and the word reopened: it's becomes 'it'\''s'.
                if (value[i] == '\'')
                    word += "'\\''";
                else
                    word += value[i];
            }
            word += '\'';
        }
    }
    return word;
}

} // namespace

RunSettings WindowSettings(const TProcessOptions& options, const TextEncoding& editorEncoding,
                           const TextEncoding& localeEncoding) {
    RunSettings settings;
    settings.options = options;
    settings.options.textMode = editorEncoding.Mode();
    // Left unset when both are equal, which CommandOptions takes as the locale's encoding.
    if (editorEncoding != localeEncoding)
        settings.encoding = editorEncoding;
    settings.lineEnd = "\r\n";
    return settings;
}

std::vector<std::string> CommandOptions(const RunSettings& settings,
                                        const TextEncoding& localeEncoding) {
    const TextEncoding encoding = settings.encoding.value_or(localeEncoding);
    const bool sameEncoding = encoding == localeEncoding;
    std::vector<std::string> words;
    for (const CarriedOption& carried : CarriedOptions(settings)) {
        // An option and its value go into one string with a space between, already quoted for a
        // shell; the strings are not separate program arguments.
        const std::string option = "--" + std::string(carried.option->shape.name);
        words.push_back(carried.option->shape.takesValue
                            ? option + " " +
                                  Quoted(option, carried.value, encoding.Mode(), sameEncoding)
                            : option);
    }
    return words;
}

std::string CommandText(const TProcessOptions& options, const TextEncoding& editorEncoding,
                        const TextEncoding& localeEncoding) {
    std::string command = "tarvolin-cli";
    for (const std::string& option :
         CommandOptions(WindowSettings(options, editorEncoding, localeEncoding), localeEncoding))
        command += " " + option;
    return command;
}

} // namespace tarvolin
