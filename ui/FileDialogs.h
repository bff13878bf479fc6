// The editor's file dialogs: the system's open and save dialogs with one
// filter for every file, no default extension, no existence check on open and
// no question before replacing a file on save.
#pragma once

#include <QString>

#include <functional>
#include <optional>

class QFileDialog;
class QWidget;

namespace tarvolin {

// Both start in the user's home folder.
// objectName "OpenDialog1", title "Select file".
QFileDialog* MakeOpenDialog(QWidget* parent);
// objectName "SaveDialog1", title "Type filename".
QFileDialog* MakeSaveDialog(QWidget* parent);

// Opens the dialog next time in the folder of lastFile with its name in the
// name field, selected, so that typing replaces it (nothing for an empty name).
void StartDialogAt(QFileDialog& dialog, const QString& lastFile);

// Shows a dialog and gives the chosen file, nothing when the user cancels.
// Tests put a function of their own in its place to answer the dialog.
using FileDialogRunner = std::function<std::optional<QString>(QFileDialog& dialog)>;
std::optional<QString> RunFileDialog(QFileDialog& dialog);

} // namespace tarvolin
