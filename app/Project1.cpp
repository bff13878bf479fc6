// Start-up: the application, its title, the main window and the event loop.
#include "Unit1.h"
#include "tarvolin/Version.h"

#include <QApplication>

int main(int argc, char* argv[]) {
    // The window's sizes are pixels, not scaled with the screen's density.
    if (!qEnvironmentVariableIsSet("QT_ENABLE_HIGHDPI_SCALING"))
        qputenv("QT_ENABLE_HIGHDPI_SCALING", "0");
    QApplication application(argc, argv);
    // The title names the error boxes; the window keeps its own caption.
    QApplication::setApplicationName(tarvolin::kApplicationTitle);
    QApplication::setApplicationVersion(tarvolin::kVersion);
    tarvolin::TForm1 form;
    form.show();
    return QApplication::exec();
}
