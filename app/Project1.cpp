// Start-up: the application, its title, the main window and the event loop.
#include "Unit1.h"
#include "WindowCommandLine.h"
#include "tarvolin/Version.h"

#include <QApplication>

#include <cstdio>

int main(int argc, char* argv[]) {
    // Read before the application starts, so that a faulty command line needs no display.
    tarvolin::TextEncoding encoding;
    try {
        encoding = tarvolin::WindowEncodingFromArguments(argc, argv);
    } catch (const tarvolin::WindowUsageError& error) {
        std::fprintf(stderr, "tarvolin: %s\n", error.what());
        return 2;
    }
    QApplication application(argc, argv);
    // The title names the error boxes; the window keeps its own caption.
    QApplication::setApplicationName(tarvolin::kApplicationTitle);
    QApplication::setApplicationVersion(tarvolin::kVersion);
    tarvolin::TForm1 form(nullptr, encoding);
    form.show();
    return QApplication::exec();
}
