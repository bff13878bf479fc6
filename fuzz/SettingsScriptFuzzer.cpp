// The reader of settings scripts on random bytes: it never fails but by
// refusing the script, and whatever it accepts it writes back as a script
// that it reads to the same settings, which is written the same again.
//
// Input: the first byte chooses the locale's encoding (odd: UTF-8, even:
// Windows-1252); the rest is the script.
#include "FuzzSupport.h"
#include "SettingsScript.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace {

using namespace tarvolin;

// The options that carry settings, as "--name value".
std::vector<std::string> Carried(const RunSettings& settings) {
    std::vector<std::string> words;
    for (const CarriedOption& carried : CarriedOptions(settings))
        words.push_back("--" + std::string(carried.option->shape.name) + " " + carried.value);
    return words;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0)
        return 0;
    const TextEncoding locale = data[0] % 2 ? kUtf8Encoding : TextEncoding{1252};
    const std::string_view script(reinterpret_cast<const char*>(data) + 1, size - 1);
    RunSettings settings;
    try {
        settings = ReadSettingsScript(script, locale);
    } catch (const SettingsError&) {
        return 0; // refused, with a message
    }
    const std::string written = SettingsScript(settings, locale);
    const RunSettings again = ReadSettingsScript(written, locale);
    FUZZ_CHECK(Carried(again) == Carried(settings));
    FUZZ_CHECK(again.encoding == settings.encoding);
    FUZZ_CHECK(again.lineEnd == settings.lineEnd);
    FUZZ_CHECK(again.options.textMode == settings.options.textMode);
    FUZZ_CHECK(SettingsScript(again, locale) == written);
    return 0;
}
