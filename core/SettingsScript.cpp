/*
 * Writes settings as a shell script and reads such a script back. Writing puts each string of
 * CommandOptions on a continued line of one exec command that ends in "$@". Reading takes two
 * passes: ScriptReader walks the text and splits it into commands of words with their quotes
 * resolved, then TakeSettingsScript checks that one command runs tarvolin-cli and passes its words
 * to ReadOptionWords, whose callbacks feed a SettingsBuilder. Words keep the line they begin on,
 * so errors of either pass can name it. ReadSettingsScript adds the final Finish for callers with
 * no other source of options.
 */
#include "SettingsScript.h"

#include "CommandText.h"
#include "tarvolin/Version.h"

#include <algorithm>
#include <vector>

namespace tarvolin {

// ------------------------------------------------------------ writing

std::string SettingsScript(const RunSettings& settings, const TextEncoding& localeEncoding) {
    std::string script =
        "#!/bin/sh\n"
        "# Tarvolin settings for tarvolin-cli " +
        std::string(kVersion) +
        ": does to the lines of the files\n"
        "# named after the script (or of standard input) what Process and Apply\n"
        "# do in the window. Run it as \"./SCRIPT list.txt > out.txt\", or with -i\n"
        "# to replace each file by its result. The window reads the settings back\n"
        "# with \"Load settings from script...\".\n"
        "exec tarvolin-cli \\\n";
    // Each option line ends in a continuation, the last one too, so the "$@" line below still
    // belongs to the same command, even when there are no options.
    for (const std::string& option : CommandOptions(settings, localeEncoding))
        script += "  " + option + " \\\n";
    return script + "  \"$@\"\n";
}

std::string SettingsScript(const TProcessOptions& options, const TextEncoding& editorEncoding,
                           const TextEncoding& localeEncoding) {
    return SettingsScript(WindowSettings(options, editorEncoding, localeEncoding), localeEncoding);
}

// ------------------------------------------------------------ reading

namespace {

// "clean.sh: line 4", "line 4", or for no line the origin alone.
std::string Where(const std::string& origin, std::size_t line) {
    if (line == 0)
        return origin;
    return (origin.empty() ? "" : origin + ": ") + "line " + std::to_string(line);
}

std::string WithLine(const std::string& origin, std::size_t line, const std::string& message) {
    const std::string where = Where(origin, line);
    // With neither an origin nor a line there is nothing to put before the message, so no stray ":
    // " appears.
    return where.empty() ? message : where + ": " + message;
}

} // namespace

ScriptError::ScriptError(const std::string& origin, std::size_t line, const std::string& message)
    : SettingsError(WithLine(origin, line, message)), line_(line) {}

namespace {

// One word after quotes are resolved. For "$@" the text stays empty and only the flag tells it
// from an empty quoted word.
struct Word {
    std::string text;
    std::size_t line = 0;   // where it begins
    bool arguments = false; // "$@", the script's own arguments
};

using Command = std::vector<Word>;

// Characters that mean nothing to the shell, in a word not quoted.
bool IsPlain(unsigned char c) {
    // Setting bit 0x20 folds upper case onto lower: 'A' (0x41) becomes 'a' (0x61). Bytes from 0x80
    // up pass, so unquoted UTF-8 text stays whole. '#' is left out because its meaning depends on
    // where it stands; Step decides that.
    return (c >= '0' && c <= '9') || ((c | 0x20) >= 'a' && (c | 0x20) <= 'z') || c >= 0x80 ||
           std::string_view("_-.,:/@+%=").find(static_cast<char>(c)) != std::string_view::npos;
}

bool IsOctal(char c) {
    return c >= '0' && c <= '7';
}

// A byte as a message shows it.
std::string Shown(unsigned char c) {
    if (c >= 0x20 && c < 0x7F)
        return std::string("'") + static_cast<char>(c) + "'";
    // Two hex digits, high half first: a tab (9) gives "byte 0x09".
    static const char* const kDigits = "0123456789ABCDEF";
    return std::string("byte 0x") + kDigits[c >> 4] + kDigits[c & 15];
}

// Splits a script into commands and their words as /bin/sh would, for the
// little of its syntax a settings script may use; refuses the rest.
class ScriptReader {
public:
    ScriptReader(std::string_view text, const std::string& origin) : text_(text), origin_(origin) {}

    // Each Step either moves at_ forward or throws, so the loop ends. The last command may lack a
    // line feed, hence the extra EndCommand. The result is moved out, so call this once per
    // reader.
    std::vector<Command> Commands() {
        while (at_ < text_.size())
            Step();
        EndCommand();
        return std::move(commands_);
    }

    [[noreturn]] void Fail(std::size_t line, const std::string& message) const {
        throw ScriptError(origin_, line, message);
    }

private:
    bool Ahead(std::string_view what) const { return text_.substr(at_).starts_with(what); }

    void StartWord() {
        // Adjacent pieces such as 'a'"b"c form one word, which keeps the line of its first piece.
        if (inWord_)
            return;
        inWord_ = true;
        word_ = Word{};
        word_.line = line_;
    }
    void EndWord() {
        // Tests the flag and not the text, because '' is a real, empty word: the value of an
        // option may be empty.
        if (!inWord_)
            return;
        // What no command can carry, and what a script written again could
        // not (a command substitution would drop the line feed).
        if (word_.text.find('\0') != std::string::npos)
            Fail(word_.line, "a NUL byte cannot be part of a word");
        if (word_.text.ends_with('\n'))
            Fail(word_.line, "a word ends with a line break, which no settings can hold");
        command_.push_back(std::move(word_));
        inWord_ = false;
    }
    void EndCommand() {
        EndWord();
        // Blank and comment lines add no command, so each stored command has at least one word;
        // TakeSettingsScript relies on that when it calls front().
        if (!command_.empty())
            commands_.push_back(std::move(command_));
        command_.clear();
    }

    void Step() {
        const char c = text_[at_];
        const auto byte = static_cast<unsigned char>(c);
        if (c == ' ' || c == '\t') {
            EndWord();
            ++at_;
        } else if (c == '\n') {
            EndCommand();
            ++line_;
            ++at_;
        } else if (c == '#' && !inWord_) {
            // Stops at the line feed without taking it, so the next step ends the command there
            // and counts the line. A comment between continued option lines therefore splits the
            // command in two. Inside a word, as in a#b, '#' is an ordinary character.
            at_ = std::min(text_.find('\n', at_), text_.size());
        } else if (c == '\\') {
            Escaped();
        } else if (c == '\'') {
            SingleQuoted();
        } else if (c == '"') {
            DoubleQuoted();
        } else if (IsPlain(byte) || c == '#') {
            StartWord();
            word_.text += c;
            ++at_;
        } else {
            Refuse(byte);
        }
    }

    void Escaped() {
        if (at_ + 1 == text_.size())
            Fail(line_, "the script ends with '\\'");
        const char next = text_[at_ + 1];
        at_ += 2;
        // Starts no word and ends none: "ab\" followed by "cd" at the start of the next line reads
        // as abcd, and it is the indentation of the next line that separates options.
        if (next == '\n') { // a continuation: the lines are one
            ++line_;
            return;
        }
        // A script with CRLF line ends arrives here with '\r' after the backslash, and Refuse then
        // names the carriage return.
        if (static_cast<unsigned char>(next) < 0x20 || next == 0x7F)
            Refuse(static_cast<unsigned char>(next));
        StartWord();
        word_.text += next;
    }

    void SingleQuoted() {
        const std::size_t close = text_.find('\'', at_ + 1);
        if (close == std::string_view::npos)
            Fail(line_, "a quote (') that is not closed");
        // Runs before line_ is advanced, so a value spanning several lines is reported at its
        // opening quote.
        StartWord();
        const std::string_view piece = text_.substr(at_ + 1, close - at_ - 1);
        word_.text += piece;
        line_ += static_cast<std::size_t>(std::count(piece.begin(), piece.end(), '\n'));
        at_ = close + 1;
    }

    void DoubleQuoted() {
        constexpr std::string_view kArguments = "\"$@\"";
        constexpr std::string_view kPrintf = "\"$(printf '";
        // The two forms with a '$' are matched first, since the general case below refuses any
        // '$'.
        if (Ahead(kArguments)) {
            const bool alone = !inWord_;
            at_ += kArguments.size();
            // Text joined to either side, as in x"$@" or "$@"x, would merge with the first or last
            // file name in the shell.
            if (!alone || (at_ < text_.size() && text_[at_] != ' ' && text_[at_] != '\t' &&
                           text_[at_] != '\n'))
                Fail(line_, "\"$@\" must be a word of its own");
            StartWord();
            word_.arguments = true;
            return;
        }
        StartWord();
        if (Ahead(kPrintf)) {
            at_ += kPrintf.size();
            Printf();
            return;
        }
        const std::size_t close = text_.find('"', at_ + 1);
        if (close == std::string_view::npos)
            Fail(line_, "a double quote (\") that is not closed");
        const std::string_view piece = text_.substr(at_ + 1, close - at_ - 1);
        if (const std::size_t special = piece.find_first_of("$`\\");
            special != std::string_view::npos)
            Fail(line_ + static_cast<std::size_t>(
                             std::count(piece.begin(), piece.begin() + special, '\n')),
                 Shown(static_cast<unsigned char>(piece[special])) +
                     " has a meaning to the shell inside double quotes; a settings script "
                     "quotes its values with single quotes");
        word_.text += piece;
        line_ += static_cast<std::size_t>(std::count(piece.begin(), piece.end(), '\n'));
        at_ = close + 1;
    }

    // The bytes of "$(printf '...')", from behind its opening: octal escapes
    // of three digits, and characters printf writes as they are.
    void Printf() {
        std::string bytes;
        for (;;) {
            if (at_ >= text_.size())
                Fail(line_, "a \"$(printf '...')\" that is not closed");
            const char c = text_[at_];
            if (c == '\'') {
                // The closing quote, parenthesis and double quote must follow one another
                // directly, so a second argument or another command cannot stand in the
                // substitution.
                if (!Ahead("')\""))
                    Fail(line_, "\"$(printf '...')\" holds nothing but its text in single quotes");
                at_ += 3;
                break;
            }
            if (c == '\\') {
                // The first digit stops at 3 so that the value fits a byte: \377 is 3*64 + 7*8 + 7
                // = 255. A doubled backslash is refused as well; a backslash is written \134.
                if (at_ + 3 >= text_.size() || text_[at_ + 1] > '3' || !IsOctal(text_[at_ + 1]) ||
                    !IsOctal(text_[at_ + 2]) || !IsOctal(text_[at_ + 3]))
                    Fail(line_, "an escape of printf is \\ and three octal digits (\\011 for a "
                                "tab)");
                bytes += static_cast<char>((text_[at_ + 1] - '0') * 64 +
                                           (text_[at_ + 2] - '0') * 8 + (text_[at_ + 3] - '0'));
                at_ += 4;
            } else if (c >= 0x20 && c < 0x7F && c != '%') {
                // '%' is kept out because printf would read it as the start of a conversion.
                bytes += c;
                ++at_;
            } else {
                Fail(line_, Shown(static_cast<unsigned char>(c)) +
                                " cannot stand in \"$(printf '...')\"; write it as an octal "
                                "escape");
            }
        }
        // The shell drops the line feeds at the end of a command's output.
        while (!bytes.empty() && bytes.back() == '\n')
            bytes.pop_back();
        word_.text += bytes;
    }

    [[noreturn]] void Refuse(unsigned char c) const {
        std::string what;
        switch (c) {
        case '$': {
            // The expansion as written: $VAR, ${VAR}, $(...
            std::size_t end = at_ + 1;
            while (end < text_.size() && end < at_ + 32 &&
                   (IsPlain(static_cast<unsigned char>(text_[end])) ||
                    std::string_view("{}(").find(text_[end]) != std::string_view::npos))
                ++end;
            Fail(line_, "'" + std::string(text_.substr(at_, std::max<std::size_t>(end - at_, 1))) +
                            "' is expanded by the shell; a settings script holds no variables "
                            "or commands, only its values in single quotes");
        }
        case '`':
            Fail(line_, "backquotes run a command; a settings script runs tarvolin-cli alone");
        case ';':
        case '&':
        case '|':
            Fail(line_, Shown(c) + " begins another command; a settings script holds one command");
        case '<':
        case '>':
            Fail(line_, Shown(c) + " is a redirection; a settings script leaves them to the "
                                   "command that runs it");
        case '\r':
            Fail(line_, "a carriage return: the script's lines must end with LF alone");
        default:
            break;
        }
        Fail(line_, Shown(c) + " has a meaning to the shell; quote it with single quotes");
    }

    std::string_view text_;
    // A reference, so the caller's origin string must outlive the reader.
    const std::string& origin_;
    std::size_t at_ = 0;
    std::size_t line_ = 1;
    bool inWord_ = false;
    // Holds a word in progress only while inWord_ is set.
    Word word_;
    Command command_;
    std::vector<Command> commands_;
};

bool IsProgram(const Word& word) {
    constexpr std::string_view kProgram = "tarvolin-cli";
    // A path is accepted when its last part is exactly the program's name, so
    // /usr/bin/tarvolin-cli passes and my-tarvolin-cli does not.
    return !word.arguments && (word.text == kProgram || word.text.ends_with("/tarvolin-cli"));
}

} // namespace

void TakeSettingsScript(std::string_view script, SettingsBuilder& builder,
                        const std::string& origin) {
    ScriptReader reader(script, origin);
    const std::vector<Command> commands = reader.Commands();
    if (commands.empty())
        reader.Fail(0, "the script runs no tarvolin-cli command");
    if (commands.size() > 1)
        reader.Fail(commands[1].front().line,
                    "a second command; a settings script holds one command, exec tarvolin-cli "
                    "and its options (an empty line or a comment among them ends it)");
    const Command& command = commands.front();
    // A lone "exec" gives index 0, which keeps the index within the command and lets the program
    // check refuse it.
    const std::size_t program =
        command.size() > 1 && command.front().text == "exec" && !command.front().arguments ? 1 : 0;
    if (!IsProgram(command[program]))
        reader.Fail(command[program].line,
                    "'" + command[program].text +
                        "' is not tarvolin-cli; a settings script runs tarvolin-cli alone");
    const std::size_t first = program + 1;
    std::size_t end = command.size();
    for (std::size_t i = first; i < command.size(); ++i) {
        if (command[i].arguments) {
            if (i + 1 != command.size())
                reader.Fail(command[i + 1].line, "\"$@\" must end the command");
            end = i;
        }
    }

    // These are views into the texts held by commands, which must stay unchanged until
    // ReadOptionWords returns.
    std::vector<std::string_view> words;
    for (std::size_t i = first; i < end; ++i)
        words.push_back(command[i].text);
    // Turns an index into words back into one into command: after "exec tarvolin-cli", first is 2,
    // so word 0 is command[2].
    const auto lineOf = [&](std::size_t word) { return command[first + word].line; };
    const std::vector<OptionShape> shapes = SettingsOptionShapes();
    const auto options = SettingsOptions();
    // Opens a source for the script, so that one side of a pair taken earlier does not clash with
    // the other side given here.
    builder.StartSource();
    try {
        ReadOptionWords(
            shapes, words,
            [&](const OptionWord& option) {
                const std::size_t line = lineOf(option.word);
                try {
                    // option.shape indexes both lists, so SettingsOptionShapes must keep the order
                    // of SettingsOptions. The origin passed along lets Finish name this line
                    // later, when the settings are checked as a whole.
                    builder.Take(options[option.shape], option.value, Where(origin, line));
                } catch (const SettingsError& e) {
                    // Thrown anew as a ScriptError, which puts the origin and line before the
                    // builder's message.
                    reader.Fail(line, e.what());
                }
                return true;
            },
            [&](std::string_view operand, std::size_t word) {
                reader.Fail(lineOf(word), "'" + std::string(operand) +
                                              "' is no option; the files to run over are named "
                                              "when the script runs");
            },
            // Only an options-ending "--": "--suffix --" is a suffix.
            [&](std::size_t word) {
                reader.Fail(lineOf(word), "'--' would make the options given after the script "
                                          "file names; a settings script leaves it out");
            });
    } catch (const OptionError& e) {
        reader.Fail(lineOf(e.Word()), e.what());
    }
    // Closes the script's source, so options taken next, say from a command line, may choose the
    // other side of a pair.
    builder.StartSource();
}

RunSettings ReadSettingsScript(std::string_view script, const TextEncoding& defaultEncoding) {
    SettingsBuilder builder;
    TakeSettingsScript(script, builder);
    return builder.Finish(defaultEncoding);
}

} // namespace tarvolin
