// The window's settings written as a tarvolin-cli command, the inverse of
// ParseCommandLine: the window copies it for scripts and for files too large
// to load, and saves it as a settings script. Which options carry which
// settings is SettingsOptions' to say; here they become shell words.
#pragma once

#include "SettingsOptions.h"

#include <stdexcept>
#include <string>
#include <vector>

namespace tarvolin {

// A setting that no command line can carry; what() says which and why.
class CommandTextError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The tarvolin-cli command that does to standard input what Process does to
// the editor's lines with these options: `active` the window's operation
// flags, the texts bytes in the editor's encoding; the sort and filter
// stage's options (the window's applied ones) follow the operations', so
// that the command does what Process and then the stage's Apply do.
//
// It is one line for a POSIX shell (dash will do), starting with
// "tarvolin-cli" and ending with an option, so that a file name or
// redirections may be appended. Split by such a shell, its words give
// ParseCommandLine options that act on every line as these do:
// - only operations that act appear: an empty prefix or suffix, search text,
//   separator or drop text, and the line filters with no box checked, change
//   no line and are left out; of the stage, every option that is set; the delete count goes as it
//   is, so that a count Process refuses is refused by the program too;
// - the separator is its first character only, as Process reads it;
// - --encoding NAME appears when the editor's encoding is not the locale's,
//   so that the program reads characters as the editor does;
// - --crlf always: every line ends with CR LF, as the editor's do after a run;
// - every value reaches the program byte for byte. Values are single-quoted
//   ('\'' for a quote); a control byte (it would act when pasted into a
//   terminal) goes as an octal escape of POSIX printf, "$(printf '\011')", as
//   does every byte from 0x80 up when the two encodings differ, so that the
//   command is then plain ASCII. When they are equal, other characters go as
//   they are: the command is meant to reach the shell as the editor's text
//   would, through the clipboard (UTF-8 bytes that form no character, and
//   the C1 controls, are escaped, as text cannot carry the former).
//
// Throws CommandTextError for a value holding a NUL byte or ending with a
// line feed: the first cannot be in an argument, and a command substitution
// drops the second (the window's fields hold no line break).
//
// Where the command and Process still differ: Process keeps the editor's
// lines when no line remains, and does nothing at all when no operation is
// active; the program writes no lines and every line with CR LF respectively.
// A delete count Process refuses is refused only at the first line, so not
// for an empty editor; the program refuses it before reading.
std::string CommandText(const TProcessOptions& options, const TextEncoding& editorEncoding,
                        const TextEncoding& localeEncoding);

// The settings the window's options make: the process options with the
// editor's text mode, the editor's encoding where it is not the locale's, and
// every line ending with CR LF, as the editor's do after a run.
RunSettings WindowSettings(const TProcessOptions& options, const TextEncoding& editorEncoding,
                           const TextEncoding& localeEncoding);

// The options that carry settings, each as its words ("--prefix '> '"), for a
// shell in a locale of localeEncoding, the values being in the encoding the
// settings name, else in that one. Throws CommandTextError as CommandText.
std::vector<std::string> CommandOptions(const RunSettings& settings,
                                        const TextEncoding& localeEncoding);

} // namespace tarvolin
