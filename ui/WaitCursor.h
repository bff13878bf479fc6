// Shows the wait cursor for the lifetime of the object: around work on the
// whole text, which can take a moment with millions of lines.
#pragma once

#include <QApplication>

namespace tarvolin {

class WaitCursor {
public:
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;
};

} // namespace tarvolin
