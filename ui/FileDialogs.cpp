#include "FileDialogs.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCompleter>
#include <QDir>
#include <QEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QPointer>
#include <QTimer>

namespace tarvolin {

namespace {

// Selects the name field's text each time the dialog shows, once the dialog
// has put the name there (Qt leaves the cursor behind it, unselected). Closes
// the name's completion list as the dialog hides: Enter in the list takes a
// typed name and closes the dialog, but Qt leaves the list on screen, where
// it takes the next click (and keys) meant for the window.
class NameFieldWatcher : public QObject {
public:
    explicit NameFieldWatcher(QFileDialog* dialog) : QObject(dialog) {
        dialog->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Show)
            QTimer::singleShot(0, this, [watched] {
                if (auto* name = watched->findChild<QLineEdit*>("fileNameEdit"))
                    name->selectAll();
            });
        if (event->type() == QEvent::Hide)
            for (QCompleter* completer : watched->findChildren<QCompleter*>())
                if (completer->popup()->isVisible())
                    completer->popup()->hide();
        return false;
    }
};

QFileDialog* MakeDialog(QWidget* parent, const char* name, const QString& title,
                        QFileDialog::AcceptMode mode) {
    // Until a file is loaded or saved the dialogs start in the home folder, not
    // in the working folder, which is the root when some launchers start us.
    auto* dialog = new QFileDialog(parent, title, QDir::homePath());
    dialog->setObjectName(name);
    dialog->setAcceptMode(mode);
    // Any name may be typed: a missing file fails when it is loaded.
    dialog->setFileMode(QFileDialog::AnyFile);
    // "*.*" is every file where the filter comes from; here "*.*" would
    // leave out names without a dot.
    dialog->setNameFilter("*.* (*)");
    dialog->setOption(QFileDialog::HideNameFilterDetails);
    dialog->setOption(QFileDialog::DontConfirmOverwrite);
    dialog->setDefaultSuffix(QString());
    new NameFieldWatcher(dialog);
    return dialog;
}

} // namespace

QFileDialog* MakeOpenDialog(QWidget* parent) {
    return MakeDialog(parent, "OpenDialog1", "Select file", QFileDialog::AcceptOpen);
}

QFileDialog* MakeSaveDialog(QWidget* parent) {
    return MakeDialog(parent, "SaveDialog1", "Type filename", QFileDialog::AcceptSave);
}

void StartDialogAt(QFileDialog& dialog, const QString& lastFile) {
    if (lastFile.isEmpty())
        return;
    const QFileInfo file(lastFile);
    dialog.setDirectory(file.absolutePath());
    dialog.selectFile(file.fileName());
}

std::optional<QString> RunFileDialog(QFileDialog& dialog) {
    // The dialog takes the keyboard focus. The window gets it back as it was:
    // window systems that bring the window back without activating it left
    // the focus in the hidden dialog, and the next key went nowhere.
    const QPointer<QWidget> focused = QApplication::focusWidget();
    const int result = dialog.exec();
    if (QWidget* owner = dialog.parentWidget()) {
        owner->window()->activateWindow();
        if (focused && focused->window() == owner->window())
            focused->setFocus(Qt::ActiveWindowFocusReason);
    }
    if (result != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    return dialog.selectedFiles().front();
}

} // namespace tarvolin
