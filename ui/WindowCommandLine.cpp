#include "WindowCommandLine.h"

#include <string_view>

namespace tarvolin {

TextEncoding WindowEncodingFromArguments(int argc, const char* const* argv) {
    constexpr std::string_view kOption = "--encoding";
    TextEncoding encoding = UserEncoding();
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        std::string_view name;
        if (arg == kOption) {
            if (i + 1 == argc)
                throw WindowUsageError("option '--encoding' needs a value");
            name = argv[++i];
        } else if (arg.starts_with(kOption) && arg[kOption.size()] == '=') {
            name = arg.substr(kOption.size() + 1);
        } else {
            continue;
        }
        const auto named = EncodingNamed(name);
        if (!named)
            throw WindowUsageError(UnknownEncodingMessage(name));
        encoding = *named;
    }
    return encoding;
}

} // namespace tarvolin
