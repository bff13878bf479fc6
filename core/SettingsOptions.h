// The options that set a run's settings, in one table for everything that
// reads or writes them: tarvolin-cli's command line, the command the window
// copies and settings scripts. Also a reader of option words, as getopt_long
// reads them, for that table together with a program's own options.
#pragma once

#include "Pipeline.h"

#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace tarvolin {

// ------------------------------------------------------------ option words

// An option a reader of words knows.
struct OptionShape {
    std::string_view name; // the long name, without "--"
    char shortName = 0;    // 0 for none
    bool takesValue = false;
};

// A word that is no option of the list, or misuses one; what() says so as
// getopt_long's messages do, with the word as given.
class OptionError : public std::runtime_error {
public:
    OptionError(const std::string& message, std::size_t word)
        : std::runtime_error(message), word_(word) {}
    // The index of the word at fault.
    std::size_t Word() const { return word_; }

private:
    std::size_t word_;
};

struct OptionWord {
    std::size_t shape;      // the option's index in the list
    std::string_view value; // empty for a switch
    std::size_t word;       // the index of the word that names it
};

// Reads words as getopt_long reads a command line: "--name", "--name=VALUE"
// or "--name VALUE", with any beginning of a name that no other name shares
// (an exact name before the longer names it begins); "-x", "-xVALUE" or
// "-x VALUE", and switches together as "-ab"; "--" ends the options, and
// "-" and every word not beginning with "-" is an operand wherever it
// stands. Calls onOption for each option in turn, which returns false to
// stop reading (as --help does), onOperand for each operand, and
// onOptionsEnd, where given, for the "--" that ends the options (not for
// one that is an option's value). Throws OptionError.
void ReadOptionWords(
    std::span<const OptionShape> shapes, std::span<const std::string_view> words,
    const std::function<bool(const OptionWord&)>& onOption,
    const std::function<void(std::string_view operand, std::size_t word)>& onOperand,
    const std::function<void(std::size_t word)>& onOptionsEnd = {});

// ------------------------------------------------------------ settings

// What the table's options set: the process options (the operations' flags
// and values, the sort and filter stage) and, where an option names them,
// the encoding and the line end.
struct RunSettings {
    TProcessOptions options;
    std::optional<TextEncoding> encoding;
    std::string lineEnd; // "\r\n" (--crlf), "\n" (--lf), or empty for neither
};

// A setting that cannot be taken; what() says why in one line, naming the
// option.
class SettingsError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class SettingsBuilder;

struct SettingsOption {
    OptionShape shape;
    // Takes the option's value (empty for a switch); throws SettingsError.
    void (*take)(SettingsBuilder& builder, std::string_view value);
    // The value by which a command carries settings (empty for a switch);
    // nothing when the option is not needed for them.
    std::optional<std::string> (*carry)(const RunSettings& settings);
};

// Every option that sets settings, in the order a command writes them:
// --encoding, the seven operations in pipeline order, the sort and filter
// stage in stage order, --crlf and --lf.
std::span<const SettingsOption> SettingsOptions();
std::vector<OptionShape> SettingsOptionShapes();

// Settings from options taken one after another, as a command line or a
// script gives them: an option given again takes its last value.
class SettingsBuilder {
public:
    // origin says where the option was given ("clean.sh: line 4", say, or
    // empty), for the messages of Finish.
    void Take(const SettingsOption& option, std::string_view value, std::string origin = {});
    // The options taken from now on come from another source (a script, or
    // the command line after it) and override those before. Within one
    // source, the two options of a pair that set one panel (--prefix and
    // --suffix, say) exclude each other.
    void StartSource() { chosen_.clear(); }

    // The settings, checked as a whole: --replace-with with --search and
    // --with with --substitute, a field separator of one character, a
    // delete count that is an integer, patterns that compile and a collation
    // ICU has; the text mode that of the encoding named, else of
    // defaultEncoding. Throws SettingsError, whose message then begins with
    // the origin of the option at fault.
    RunSettings Finish(const TextEncoding& defaultEncoding) const;

    // For the table's options.
    RunSettings& Settings() { return settings_; }
    // Option takes one side of the pair that sets one panel; throws when the
    // other side was taken from the same source.
    void Choose(std::string_view option);

private:
    [[noreturn]] void Fail(std::string_view option, const std::string& message) const;

    RunSettings settings_;
    std::vector<std::string_view> chosen_;               // sides taken from this source
    std::map<std::string_view, std::string_view> given_; // pair's first option: side given last
    std::map<std::string_view, std::string> origins_;    // option: where it was given last
};

// The options, in table order, that carry these settings: with their values
// they give a command line or a script what it holds.
struct CarriedOption {
    const SettingsOption* option;
    std::string value;
};
std::vector<CarriedOption> CarriedOptions(const RunSettings& settings);

} // namespace tarvolin
