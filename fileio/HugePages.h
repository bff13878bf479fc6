// Large buffers backed by huge pages where the system offers them: filling
// fresh memory a page of 4 KiB at a time costs more than copying into it.
#pragma once

#include <cstddef>
#include <string>

namespace tarvolin {

// Asks that the untouched room of a buffer that large be given in huge pages;
// changes nothing where the system has none to give.
void PreferHugePages(void* data, std::size_t bytes);
inline void PreferHugePages(std::string& buffer) {
    PreferHugePages(buffer.data(), buffer.capacity());
}

} // namespace tarvolin
