#include "FileDialogs.h"

#include <QFileDialog>

namespace tarvolin {

namespace {

QFileDialog* MakeDialog(QWidget* parent, const char* name, const QString& title,
                        QFileDialog::AcceptMode mode) {
    auto* dialog = new QFileDialog(parent, title);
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
    return dialog;
}

} // namespace

QFileDialog* MakeOpenDialog(QWidget* parent) {
    return MakeDialog(parent, "OpenDialog1", "Select file", QFileDialog::AcceptOpen);
}

QFileDialog* MakeSaveDialog(QWidget* parent) {
    return MakeDialog(parent, "SaveDialog1", "Type filename", QFileDialog::AcceptSave);
}

std::optional<QString> RunFileDialog(QFileDialog& dialog) {
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    return dialog.selectedFiles().front();
}

} // namespace tarvolin
