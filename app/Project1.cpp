// Start-up: the application, its title, the main window and the event loop.
#include "HugePages.h"
#include "Unit1.h"
#include "WindowCommandLine.h"
#include "tarvolin/Version.h"

#include <QApplication>
#include <QFile>

#include <cstdio>

int main(int argc, char* argv[]) {
    tarvolin::RestartWithHugePageHeap(argv);
    tarvolin::ShareOneHeapBetweenThreads();
    // Read before the application starts: help, version and a faulty command
    // line need no display.
    tarvolin::WindowCommandLine command;
    try {
        command = tarvolin::ParseWindowCommandLine(argc, argv);
    } catch (const tarvolin::WindowUsageError& error) {
        std::fprintf(stderr, "tarvolin: %s\nTry 'tarvolin --help' for more information.\n",
                     error.what());
        return 2;
    }
    if (command.showHelp) {
        std::fputs(tarvolin::WindowHelpText().c_str(), stdout);
        return std::fflush(stdout) == 0 ? 0 : 1;
    }
    if (command.showVersion) {
        std::printf("tarvolin %s\n", tarvolin::kVersion);
        return std::fflush(stdout) == 0 ? 0 : 1;
    }
    QApplication application(argc, argv);
    // The title names the error boxes; the window keeps its own caption.
    QApplication::setApplicationName(tarvolin::kApplicationTitle);
    QApplication::setApplicationVersion(tarvolin::kVersion);
    tarvolin::TForm1 form(nullptr, command.encoding);
    if (command.settings)
        form.LoadStartSettings(*command.settings);
    form.show();
    if (command.file)
        form.LoadStartFile(QFile::decodeName(command.file->c_str()));
    return QApplication::exec();
}
