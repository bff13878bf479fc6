// The window's command line: `tarvolin [--encoding NAME]`.
#pragma once

#include "TextMode.h"

#include <stdexcept>

namespace tarvolin {

// A command line the window cannot start with; what() says why, in one line.
class WindowUsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The encoding the window shows and reads text in: the one --encoding names
// (also written --encoding=NAME), else the user's locale's. Other arguments
// are left to Qt. Throws WindowUsageError for a missing or unknown name.
TextEncoding WindowEncodingFromArguments(int argc, const char* const* argv);

} // namespace tarvolin
