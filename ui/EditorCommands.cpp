// The editor's popup menu and its commands, loading and saving files, the
// file drop and the link label of the main window.
#include "CommandText.h"
#include "FileDropTarget.h"
#include "FileIO.h"
#include "LineText.h"
#include "MemoEditor.h"
#include "Unit1.h"

#include "FlatControls.h"

#include <QAction>
#include <QClipboard>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>

#include <filesystem>
#include <stdexcept>

namespace tarvolin {

namespace {

using Sci = QsciScintillaBase;

constexpr std::string_view kLinkAddress = TARVOLIN_LINK_ADDRESS;
constexpr const char* kGuideCaption = "User guide";

std::string FileName(const QString& path) {
    return QFile::encodeName(path).toStdString();
}

// Gives the menu's shortcuts to the menu while the editor has the focus, before
// the editor's own key bindings see them (Ctrl+L would cut a line), and
// nowhere else.
class MenuShortcuts : public QObject {
public:
    MenuShortcuts(QWidget* editor, QMenu* menu) : QObject(editor), menu_(menu) {
        editor->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() != QEvent::ShortcutOverride && event->type() != QEvent::KeyPress)
            return false;
        auto* key = static_cast<QKeyEvent*>(event);
        const QKeySequence pressed(key->keyCombination());
        for (QAction* action : menu_->actions()) {
            if (action->shortcut().isEmpty() || action->shortcut() != pressed)
                continue;
            // Claiming the override brings the key press here, which runs it.
            key->accept();
            if (event->type() == QEvent::KeyPress)
                action->trigger();
            return true;
        }
        return false;
    }

private:
    QMenu* menu_;
};

// A left click on a widget, as a label's click event.
class ClickWatcher : public QObject {
public:
    ClickWatcher(QWidget* widget, std::function<void()> onClick)
        : QObject(widget), onClick_(std::move(onClick)) {
        widget->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::MouseButtonRelease) {
            auto* mouse = static_cast<QMouseEvent*>(event);
            if (mouse->button() == Qt::LeftButton &&
                static_cast<QWidget*>(watched)->rect().contains(mouse->position().toPoint()))
                onClick_();
        }
        return false;
    }

private:
    std::function<void()> onClick_;
};

} // namespace

void TForm1::CreateEditorCommands() {
    PopupMenu1 = new QMenu(this);
    PopupMenu1->setObjectName("PopupMenu1");
    const auto item = [this](QAction*& action, const char* name, const char* caption,
                             QKeySequence shortcut, void (TForm1::*handler)()) {
        action = PopupMenu1->addAction(caption);
        action->setObjectName(name);
        action->setShortcut(shortcut);
        // Shown in the menu; MenuShortcuts decides where the keys act.
        action->setShortcutContext(Qt::WidgetShortcut);
        connect(action, &QAction::triggered, this, [this, handler] { RunHandler(handler); });
    };
    const auto separator = [this](QAction*& action, const char* name) {
        action = PopupMenu1->addSeparator();
        action->setObjectName(name);
    };
    item(Kes1, "Kes1", "Cut", QKeySequence("Ctrl+X"), &TForm1::Kes1Click);
    item(Kopyala1, "Kopyala1", "Copy", QKeySequence("Ctrl+C"), &TForm1::Kopyala1Click);
    item(Yaptr1, "Yaptr1", "Paste", QKeySequence("Ctrl+V"), &TForm1::Yaptr1Click);
    item(Sil1, "Sil1", "Undo", QKeySequence("Ctrl+Z"), &TForm1::Sil1Click);
    separator(N1, "N1");
    item(DosyadanYkle1, "DosyadanYkle1", "Load from file", QKeySequence("Ctrl+L"),
         &TForm1::DosyadanYkle1Click);
    item(DosyayaKaydet1, "DosyayaKaydet1", "Save to file", QKeySequence("Ctrl+S"),
         &TForm1::DosyayaKaydet1Click);
    separator(N2, "N2");
    item(mnSe1, "mnSe1", "Select all", QKeySequence("Ctrl+A"), &TForm1::mnSe1Click);
    item(emizle1, "emizle1", "Clear", QKeySequence(), &TForm1::emizle1Click);
    separator(N3, "N3");
    item(mnSortFilter1, "mnSortFilter1", "Sort and filter...", QKeySequence(),
         &TForm1::mnSortFilter1Click);
    item(mnCommandLine1, "mnCommandLine1", "Copy as command line", QKeySequence(),
         &TForm1::mnCommandLine1Click);
    item(mnSaveSettings1, "mnSaveSettings1", "Save settings as script...", QKeySequence(),
         &TForm1::mnSaveSettings1Click);
    item(mnLoadSettings1, "mnLoadSettings1", "Load settings from script...", QKeySequence(),
         &TForm1::mnLoadSettings1Click);
    new MenuShortcuts(Memo1, PopupMenu1);

    Memo1->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(Memo1, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        Memo1->setFocus(Qt::MouseFocusReason);
        PopupMenu1->popup(Memo1->viewport()->mapToGlobal(at));
    });

    OpenDialog1 = MakeOpenDialog(this);
    SaveDialog1 = MakeSaveDialog(this);

    drpfltrgt1 = new FileDropTarget(
        Memo1, [this](FileDropTarget& sender, Qt::KeyboardModifiers shift, QPoint point,
                      Qt::DropAction& effect) { drpfltrgt1Drop(sender, shift, point, effect); });
    drpfltrgt1->setObjectName("drpfltrgt1");

    lbl10->setCursor(Qt::PointingHandCursor);
    // Named by its host where the build sets an address.
    const QUrl address = LinkAddress();
    lbl10->setText(kLinkAddress.empty()       ? QString(kGuideCaption)
                   : address.host().isEmpty() ? address.toString()
                                              : address.host());
    new ClickWatcher(lbl10, [this] { RunHandler(&TForm1::lbl10Click); });
}

QUrl TForm1::LinkAddress() {
    if (!kLinkAddress.empty())
        return QUrl(QString::fromUtf8(kLinkAddress.data(), kLinkAddress.size()));
    return QUrl::fromLocalFile(
        QDir::cleanPath(QCoreApplication::applicationDirPath() + "/../share/tarvolin/guide.html"));
}

void TForm1::Kes1Click() {
    Memo1->SendScintilla(Sci::SCI_CUT);
}

void TForm1::Kopyala1Click() {
    Memo1->SendScintilla(Sci::SCI_COPY);
}

void TForm1::Yaptr1Click() {
    // Refused before Scintilla starts, which would first remove the selection.
    if (!Memo1->PasteFits(QGuiApplication::clipboard()->mimeData()))
        throw std::runtime_error(kCapacityMessage);
    Memo1->SendScintilla(Sci::SCI_PASTE);
}

void TForm1::Memo1TextRefused() {
    throw std::runtime_error(kCapacityMessage);
}

void TForm1::SetMemoCapacity(std::size_t bytes) {
    memoCapacity_ = bytes;
    Memo1->SetCapacity(bytes);
}

void TForm1::Sil1Click() {
    // One step: right after an undo there is something to redo, and the
    // second Undo takes the first back; any edit empties the redo list.
    if (Memo1->SendScintilla(Sci::SCI_CANREDO))
        Memo1->SendScintilla(Sci::SCI_REDO);
    else
        Memo1->SendScintilla(Sci::SCI_UNDO);
}

void TForm1::mnSe1Click() {
    Memo1->SendScintilla(Sci::SCI_SELECTALL);
}

void TForm1::emizle1Click() {
    Memo1->SetBytes({});
}

void TForm1::mnCommandLine1Click() {
    TProcessOptions options = ReadOptions();
    options.active = operationState_->OperationFlags();
    options.sortFilter = sortFilterSettings_;
    // The locale read now, as the shell the command is pasted into reads it.
    const std::string command = CommandText(options, encoding_, UserEncoding());
    // Bytes that could not travel as text are escaped in the command; the
    // rest is the editor's text, and goes as the editor shows it.
    QGuiApplication::clipboard()->setText(
        QString::fromStdString(Memo1->Encoding().ToUtf8(command)));
}

void TForm1::DosyadanYkle1Click() {
    StartDialogAt(*OpenDialog1, lastFile_);
    if (const auto path = runFileDialog_(*OpenDialog1))
        LoadEditorFile(*path);
}

void TForm1::DosyayaKaydet1Click() {
    StartDialogAt(*SaveDialog1, lastFile_);
    if (const auto path = runFileDialog_(*SaveDialog1))
        SaveEditorFile(*path);
}

void TForm1::lbl10Click() {
    const QUrl address = LinkAddress();
    if (!QDesktopServices::openUrl(address))
        throw std::runtime_error("Cannot open \"" + address.toString().toStdString() +
                                 "\" in a browser");
}

void TForm1::drpfltrgt1Drop(FileDropTarget& sender, Qt::KeyboardModifiers, QPoint,
                            Qt::DropAction& effect) {
    try {
        if (!LoadEditorFile(sender.Files().front())) {
            effect = Qt::IgnoreAction;
            return;
        }
    } catch (const std::exception&) {
        // A drop shows no error; the source keeps what it dragged.
        effect = Qt::IgnoreAction;
        return;
    }
    // The source must not delete a file it thinks was moved here.
    if (effect & Qt::MoveAction)
        effect = Qt::IgnoreAction;
}

bool TForm1::LoadEditorFile(const QString& path) {
    const std::string name = FileName(path);
    // Reading, then the editor taking the text; the editor's text stays
    // until the new one is complete, so a cancel leaves it untouched.
    const bool loaded = RunLong("Load cancelled", 2, [&] {
        RunProgress* const progress = run_;
        const std::size_t capacity = memoCapacity_;
        const std::string_view shown = Memo1->Utf8Text();
        const CodePage& codePage = Memo1->Encoding();
        std::string text;
        bool same = false;
        RunApart([&] {
            FileReader reader(name);
            std::error_code unknown;
            const auto size = std::filesystem::file_size(name, unknown);
            progress->StartStage(unknown ? 0 : size);
            // Line breaks only grow when made CR LF: a file with more bytes
            // than the capacity need not be read to its end.
            text = reader.ReadAll(capacity + 1,
                                  [progress](std::size_t got) { progress->Advance(got); });
            if (!AllBreaksCrLf(text))
                text = NormalizeLineBreaks(text);
            same = text.size() <= capacity && codePage.IsUtf8Of(shown, text);
        });
        if (text.size() > capacity)
            throw std::runtime_error(kCapacityMessage);
        // The same text again keeps the editor as it is, the last edit undoable.
        if (!same)
            SetEditorText(text, TEditorText::Result);
    });
    if (loaded)
        lastFile_ = path;
    return loaded;
}

void TForm1::LoadStartFile(const QString& path) {
    RunShowingErrors([this, &path] { LoadEditorFile(path); });
}

void TForm1::SaveEditorFile(const QString& path) {
    const std::string name = FileName(path);
    // The new file replaces the earlier one only once it is complete.
    const bool saved = RunLong("Save cancelled", 1, [&] {
        RunProgress* const progress = run_;
        const std::string_view utf8 = Memo1->Utf8Text();
        const CodePage& codePage = Memo1->Encoding();
        RunApart([&] {
            SafeFileWriter writer(name);
            progress->StartStage(utf8.size());
            codePage.ForEachBytePiece(utf8, [&](std::string_view bytes, std::size_t size) {
                writer.Write(bytes);
                progress->Advance(size);
            });
            writer.Commit();
        });
    });
    if (saved)
        lastFile_ = path;
}

} // namespace tarvolin
