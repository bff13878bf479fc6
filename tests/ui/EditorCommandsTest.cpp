// The editor's popup menu, its shortcuts, undo, loading and saving files
// through the dialogs, file drops and the link label, on the real window.
#include "FileDropTarget.h"
#include "FlatControls.h"
#include "MemoEditor.h"
#include "Unit1.h"
#include "WindowFixture.h"

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QCompleter>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <csignal>
#include <sys/resource.h>
#include <unistd.h>

using namespace tarvolin;
using Sci = QsciScintillaBase;

namespace {

// Gives 256 bytes in rising order, each value once. The order matters to
// loadAndSaveRoundTrip_data, which finds the lone CR by the byte 0x0C that stands before it.
QByteArray AllByteValues() {
    QByteArray bytes;
    // The counter is an int because an unsigned char would wrap from 255 to 0 and never reach 256.
    for (int i = 0; i < 256; ++i)
        bytes.append(static_cast<char>(i));
    return bytes;
}

// Decodes one byte through the editor's own code page, so the clipboard expectations hold for
// whichever code page the editor uses. fromUcs4 takes the character as a single code point and
// makes the UTF-16 text from it.
QString Char(const MemoEditor& memo, unsigned char byte) {
    const char32_t character = memo.Encoding().CharOf(byte);
    return QString::fromUcs4(&character, 1);
}

// Makes every write beyond the first MiB of a file fail, as a full disk
// would, for as long as it lives.
class FileSizeLimit {
public:
    // The current limits are read first, since the destructor puts them back and the new limit
    // reuses their hard maximum.
    FileSizeLimit() {
        ::getrlimit(RLIMIT_FSIZE, &saved_);
        // By default a write past the limit raises SIGXFSZ, which ends the process. With the
        // signal ignored the write call returns an error instead, and that error is what the code
        // under test has to handle. It is ignored before the limit drops, so there is no moment
        // when the signal could kill the test run.
        oldHandler_ = std::signal(SIGXFSZ, SIG_IGN);
        // Only the soft limit goes down, to 1 << 20 = 1048576 bytes. The hard limit stays as it
        // was, because a process without privileges could not raise it again afterwards.
        const rlimit limit{1 << 20, saved_.rlim_max};
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    // Undoes the constructor in reverse: the limit is lifted before the old signal handler
    // returns, so no write can meet the low limit with the default handler in place.
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &saved_);
        std::signal(SIGXFSZ, oldHandler_);
    }

private:
    // The limits found by the constructor. They belong to the whole process, so two overlapping
    // objects must be destroyed in reverse order of creation.
    rlimit saved_{};
    void (*oldHandler_)(int) = nullptr;
};

} // namespace

// QTest calls each private slot as a test, with init() before and cleanup() after it and again for
// every data row. Helpers are therefore plain methods, and openUrl is a public slot so that it can
// be called by name without being run as a test. QObject has to stay the first base class for moc.
// The tests share the window in form_ and the messages collected in errors_, which come from the
// fixture.
class EditorCommandsTest : public QObject, WindowFixture {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> dir_;
    // What the dialog runner set in init() gives back: a path stands for an accepted dialog, no
    // value for a cancelled one. It stays set after use, so a second command in the same test gets
    // the same path unless the test changes it.
    std::optional<QString> dialogAnswer_;
    // Object names of the dialogs that were asked for, in order. Tests that install their own
    // runner do not fill it.
    QStringList dialogsShown_;
    // Filled by openUrl, which receives addresses only while linkOpensTheUserGuide has it
    // installed as the URL handler.
    QList<QUrl> openedUrls_;

    MemoEditor* Memo() { return form_->Memo1; }
    // Goes through std::string with its length, so bytes of value 0 inside the text survive the
    // conversion in both directions.
    QByteArray Bytes() { return QByteArray::fromStdString(Memo()->Bytes()); }
    void SetBytes(const QByteArray& bytes) { Memo()->SetBytes(bytes.toStdString()); }
    QString Path(const QString& name) { return dir_->filePath(name); }
    // Ends the whole run on failure, since a missing input file would make the checks that follow
    // meaningless. The file is closed, and so flushed, when the function returns. A folder in the
    // name must exist already.
    QString WriteFile(const QString& name, const QByteArray& bytes) {
        QFile file(Path(name));
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
            qFatal("cannot write %s", qPrintable(name));
        return file.fileName();
    }
    QByteArray ReadFile(const QString& path) {
        QFile file(path);
        // A marker instead of empty bytes, so that a file that was never written cannot pass for
        // an empty one in a comparison.
        if (!file.open(QIODevice::ReadOnly))
            return "(missing)";
        return file.readAll();
    }
    // Runs a menu item as a click on it does.
    void Run(QAction* item) { item->trigger(); }
    // Sets the answer before triggering the item, because the runner reads it while the command
    // runs. The dialog itself is not shown unless the test has installed another runner.
    void LoadThroughMenu(const QString& path) {
        dialogAnswer_ = path;
        Run(form_->DosyadanYkle1);
    }
    void SaveThroughMenu(const QString& path) {
        dialogAnswer_ = path;
        Run(form_->DosyayaKaydet1);
    }
    // Moves the caret to the end, which also drops any selection, so the keys add text and replace
    // nothing. Characters typed in one call are undone together, as undoHoldsOneStep relies on.
    void TypeAtEnd(const QString& text) {
        Memo()->setFocus(Qt::MouseFocusReason);
        Memo()->SendScintilla(Sci::SCI_DOCUMENTEND);
        QTest::keyClicks(Memo(), text);
    }
    // Drags over the editor and drops; gives whether the drop was accepted
    // and the effect reported to the source.
    std::pair<bool, Qt::DropAction> Drop(QMimeData* data, Qt::DropActions allowed,
                                         Qt::KeyboardModifiers keys, QWidget* target = nullptr) {
        // A null target means the viewport, the child widget that shows the text. The scroll bar
        // is a separate widget and has to be named by the caller.
        if (!target)
            target = Memo()->viewport();
        const QPointF at(20, 20);
        // A drop follows a drag enter in real use, so both are sent. sendEvent delivers at once,
        // which allows the events to live on the stack and be inspected right after.
        QDragEnterEvent enter(at.toPoint(), allowed, data, Qt::LeftButton, keys);
        QApplication::sendEvent(target, &enter);
        QDropEvent drop(at, allowed, data, Qt::LeftButton, keys);
        QApplication::sendEvent(target, &drop);
        // Qt creates a drop event in the ignored state, so isAccepted() is true only when a
        // handler accepted it. The action is meaningful to the source together with that answer.
        return {drop.isAccepted(), drop.dropAction()};
    }

public slots:
    // The system's browser, as far as the tests are concerned.
    void openUrl(const QUrl& url) { openedUrls_ << url; }

private slots:
    // The folder is made before the window so that tests can use both. Recorded names and the
    // answer are emptied here because the same test object serves all tests; left over, they would
    // leak from one into the next.
    void init() {
        dir_ = std::make_unique<QTemporaryDir>();
        QVERIFY(dir_->isValid());
        dialogsShown_.clear();
        dialogAnswer_.reset();
        QVERIFY(ShowForm());
        // Replaces the step that shows a dialog, so commands run to their end without waiting for
        // a person. With dialogAnswer_ empty, each dialog counts as cancelled.
        form_->SetFileDialogRunner([this](QFileDialog& dialog) {
            dialogsShown_ << dialog.objectName();
            return dialogAnswer_;
        });
    }
    void cleanup() {
        // The window goes first, while the folder its dialogs may point to still exists.
        // Destroying the QTemporaryDir then deletes the folder with its contents.
        form_.reset();
        dir_.reset();
    }

    void menuHasItsItemsInOrder() {
        QCOMPARE(form_->PopupMenu1->objectName(), QString("PopupMenu1"));
        QStringList items;
        for (QAction* action : form_->PopupMenu1->actions()) {
            QVERIFY(action->isEnabled());
            // The three texts are put in together, in one pass, so a percent sign in an item's
            // text would not be taken for a placeholder. An item without a shortcut keeps the
            // space before it, which is why expectations such as "emizle1 Clear " and "N1 - " end
            // in a space.
            items << QString("%1 %2 %3")
                         .arg(action->objectName(),
                              action->isSeparator() ? QString("-") : action->text(),
                              action->shortcut().toString());
        }
        QCOMPARE(
            items,
            QStringList({"Kes1 Cut Ctrl+X", "Kopyala1 Copy Ctrl+C", "Yaptr1 Paste Ctrl+V",
                         "Sil1 Undo Ctrl+Z", "N1 - ", "DosyadanYkle1 Load from file Ctrl+L",
                         "DosyayaKaydet1 Save to file Ctrl+S", "N2 - ", "mnSe1 Select all Ctrl+A",
                         "emizle1 Clear ", "N3 - ", "mnSortFilter1 Sort and filter... ",
                         "mnCommandLine1 Copy as command line ",
                         "mnSaveSettings1 Save settings as script... ",
                         "mnLoadSettings1 Load settings from script... "}));
    }

    // Sends the context menu event to the viewport, where a real right click arrives. The call
    // must return with the menu open: a menu run in its own event loop would hold the test here
    // until someone closed it.
    void rightClickFocusesTheEditorAndOpensTheMenu() {
        QVERIFY(!Memo()->hasFocus());
        QContextMenuEvent click(QContextMenuEvent::Mouse, QPoint(30, 30),
                                Memo()->viewport()->mapToGlobal(QPoint(30, 30)));
        QApplication::sendEvent(Memo()->viewport(), &click);
        QVERIFY(Memo()->hasFocus());
        QTRY_VERIFY(form_->PopupMenu1->isVisible());
        form_->PopupMenu1->close();
    }

    void dialogsAreSetUp() {
        const struct {
            QFileDialog* dialog;
            const char* name;
            const char* title;
            QFileDialog::AcceptMode mode;
        } dialogs[] = {
            {form_->OpenDialog1, "OpenDialog1", "Select file", QFileDialog::AcceptOpen},
            {form_->SaveDialog1, "SaveDialog1", "Type filename", QFileDialog::AcceptSave}};
        for (const auto& d : dialogs) {
            QCOMPARE(d.dialog->objectName(), QString(d.name));
            QCOMPARE(d.dialog->windowTitle(), QString(d.title));
            QCOMPARE(d.dialog->acceptMode(), d.mode);
            // The pattern is the "*" in brackets, which also matches names without a dot. With the
            // details hidden, the user sees just "*.*".
            QCOMPARE(d.dialog->nameFilters(), QStringList("*.* (*)"));
            QVERIFY(d.dialog->testOption(QFileDialog::HideNameFilterDetails));
            // No suffix is added, so a name typed without one is used as it stands.
            QCOMPARE(d.dialog->defaultSuffix(), QString());
            // A typed name that does not exist is taken (loading reports it).
            QCOMPARE(d.dialog->fileMode(), QFileDialog::AnyFile);
        }
        // An existing file is replaced without a question. A confirmation box would be a second
        // window that no test answers.
        QVERIFY(form_->SaveDialog1->testOption(QFileDialog::DontConfirmOverwrite));
    }

    // After a file is loaded or saved, each dialog opens in its folder with
    // its name selected, so that typing replaces the name.
    void dialogsStartAtTheLastFile_data() {
        QTest::addColumn<bool>("loadFirst");
        QTest::addColumn<bool>("openNext");
        QTest::newRow("load, then load") << true << true;
        QTest::newRow("load, then save") << true << false;
        QTest::newRow("save, then load") << false << true;
        QTest::newRow("save, then save") << false << false;
    }
    // Performs one load or save with the stubbed runner, then lets the next command open its real
    // dialog and looks at how it was prepared. The file lies in a subfolder so that a dialog left
    // at the temporary folder itself would be noticed.
    void dialogsStartAtTheLastFile() {
        QFETCH(bool, loadFirst);
        QFETCH(bool, openNext);
        QVERIFY(QDir(dir_->path()).mkpath("sub"));
        const QString last = WriteFile("sub/last.txt", "x\n");
        loadFirst ? LoadThroughMenu(last) : SaveThroughMenu(last);
        QVERIFY(errors_.isEmpty());

        QString shownName, selectedName, typedFile, folder;
        // Shows the dialog without an event loop of its own, records its state and rejects it. It
        // returns no value, so the second command ends as cancelled. The captured variables are
        // filled by the time Run returns.
        form_->SetFileDialogRunner([&](QFileDialog& dialog) -> std::optional<QString> {
            dialog.show();
            // The name field of Qt's own file dialog. A native dialog has no such child; the
            // variables then stay empty and the comparisons below fail.
            auto* name = dialog.findChild<QLineEdit*>("fileNameEdit");
            if (!name)
                return std::nullopt;
            QTest::qWait(50); // the name is selected once the dialog has shown
            shownName = name->text();
            selectedName = name->selectedText();
            folder = QDir(dialog.directory()).absolutePath();
            // Shows that the selection is real: typing over a selected "last.txt" leaves
            // "new.txt", while without the selection the old name would still be part of the
            // result.
            QTest::keyClicks(name, "new.txt");
            typedFile = name->text();
            dialog.reject();
            return std::nullopt;
        });
        Run(openNext ? form_->DosyadanYkle1 : form_->DosyayaKaydet1);
        QCOMPARE(folder, QDir(Path("sub")).absolutePath());
        QCOMPARE(shownName, QString("last.txt"));
        QCOMPARE(selectedName, QString("last.txt"));
        QCOMPARE(typedFile, QString("new.txt"));
    }

    // Started from the root folder, as some launchers start it, the window's
    // first dialogs open in the home folder.
    void firstDialogsStartAtHome_data() {
        QTest::addColumn<bool>("load");
        QTest::newRow("load") << true;
        QTest::newRow("save") << false;
    }
    // Needs a window created after HOME and the working folder have changed, hence the second
    // ShowForm; the one from init() started under the old values. The temporary folder plays the
    // part of the home folder.
    void firstDialogsStartAtHome() {
        QFETCH(bool, load);
        const QByteArray home = qgetenv("HOME");
        const QString workingFolder = QDir::currentPath();
        qputenv("HOME", QFile::encodeName(dir_->path()));
        QDir::setCurrent("/");
        // The result is kept and checked later. A failing QVERIFY returns from the test at once,
        // which here would leave the changed HOME and working folder to all tests that follow.
        const bool shown = ShowForm();
        QString folder;
        form_->SetFileDialogRunner([&](QFileDialog& dialog) -> std::optional<QString> {
            folder = dialog.directory().absolutePath();
            return std::nullopt;
        });
        Run(load ? form_->DosyadanYkle1 : form_->DosyayaKaydet1);
        QDir::setCurrent(workingFolder);
        qputenv("HOME", home);
        QVERIFY(shown);
        QCOMPARE(folder, QDir(dir_->path()).absolutePath());
    }

    // After a load through the dialog the editor has the keyboard focus again,
    // and every key typed next reaches it.
    void keysReachTheEditorAfterALoad_data() {
        QTest::addColumn<bool>("byShortcut");
        QTest::newRow("menu") << false;
        QTest::newRow("Ctrl+L") << true;
    }
    // Runs the real dialog instead of the stub, since the question is where the focus goes once a
    // true window has closed. The menu row triggers the action; the other sends Ctrl+L to the
    // window as a keyboard would.
    void keysReachTheEditorAfterALoad() {
        QFETCH(bool, byShortcut);
        const QString path = WriteFile("loaded.txt", "loaded\r\n");
        form_->SetFileDialogRunner(RunFileDialog);
        Memo()->setFocus(Qt::MouseFocusReason);
        QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(Memo()));
        // The dialog is answered once it shows, with Enter through the window
        // system.
        bool accepted = false;
        // Polls every 10 ms, because the command may not return before the dialog is closed. The
        // timer's function then runs inside the dialog's event loop and answers it from there.
        QTimer answer;
        connect(&answer, &QTimer::timeout, this, [&] {
            QFileDialog* const dialog = form_->OpenDialog1;
            auto* name = dialog->findChild<QLineEdit*>("fileNameEdit");
            // Ticks before the dialog is visible do nothing, and neither do those after the
            // answer, so Enter is sent once.
            if (!dialog->isVisible() || !name || accepted)
                return;
            accepted = true;
            name->setText(path);
            QTest::keyClick(dialog->windowHandle(), Qt::Key_Return);
        });
        // Has to start before the command: if the command waits for the dialog, nothing after it
        // would run to answer.
        answer.start(10);
        if (byShortcut)
            QTest::keyClick(form_->windowHandle(), Qt::Key_L, Qt::ControlModifier);
        else
            Run(form_->DosyadanYkle1);
        QTRY_VERIFY(accepted);
        QTRY_COMPARE(Bytes(), QByteArray("loaded\r\n"));
        answer.stop();
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(Memo()));
        // Through the window system, as the keyboard sends them.
        for (const char key : std::string_view("ABCDEF"))
            QTest::keyClick(form_->windowHandle(), static_cast<Qt::Key>(key), Qt::NoModifier);
        QCOMPARE(Bytes(), QByteArray("abcdefloaded\r\n"));
    }

    // A full path typed into the name field opens the completion list; Enter
    // takes the name and closes the dialog, and the list with it.
    void noPartOfADialogOutlivesIt_data() {
        QTest::addColumn<bool>("load");
        QTest::newRow("load") << true;
        QTest::newRow("save") << false;
    }
    // Uses the real dialog and types into it as a person would, then looks for windows left
    // behind. The command blocks while the dialog runs, so the typing is queued beforehand and
    // tells its outcome through listShown.
    void noPartOfADialogOutlivesIt() {
        QFETCH(bool, load);
        const QString path = WriteFile("typed.txt", "typed\r\n");
        WriteFile("typed2.txt", "a name that the typed one begins\r\n");
        form_->SetFileDialogRunner(RunFileDialog);
        QFileDialog* const dialog = load ? form_->OpenDialog1 : form_->SaveDialog1;
        bool listShown = false;
        // The check macros return from this lambda and not from the test. A failed check thus
        // leaves listShown false, and the code outside reacts to that.
        const auto typeAndEnter = [&] {
            QVERIFY(QTest::qWaitForWindowActive(dialog));
            auto* name = dialog->findChild<QLineEdit*>("fileNameEdit");
            QVERIFY(name && name->completer());
            auto* files = qobject_cast<QFileSystemModel*>(name->completer()->model());
            QVERIFY(files);
            // The list shows names from the folder's listing, which comes in
            // the background: in before the path is typed, as a person types.
            const QModelIndex folder = files->index(dir_->path());
            files->fetchMore(folder);
            // Waits for exactly the two files written above. Adding a file to the folder means
            // changing this count too.
            QTRY_COMPARE(files->rowCount(folder), 2);
            QTest::keyClicks(name, path, Qt::NoModifier, 20);
            QTRY_VERIFY(name->completer()->popup()->isVisible());
            listShown = true;
            // Through the window system, which gives the key to the list.
            QTest::keyClick(dialog->windowHandle(), Qt::Key_Return);
        };
        // Queued with no delay, it runs as soon as an event loop turns, which is the dialog's own
        // loop once Run has opened it.
        QTimer::singleShot(0, this, [&] {
            typeAndEnter();
            // If a check failed before the list appeared, nobody has pressed Enter. Rejecting the
            // dialog lets Run return, so the test fails at listShown instead of hanging.
            if (!listShown)
                dialog->reject();
        });
        Run(load ? form_->DosyadanYkle1 : form_->DosyayaKaydet1);
        QVERIFY(listShown);
        QVERIFY(errors_.isEmpty());
        // A load must bring the file's text into the editor; a save must have written the editor's
        // text over the file, whose old content was "typed".
        QCOMPARE(load ? Bytes() : ReadFile(path), load ? QByteArray("typed\r\n") : Bytes());
        // Lets events still queued by the closing dialog take effect before the windows are
        // counted.
        QCoreApplication::processEvents();
        for (QWidget* window : QApplication::topLevelWidgets())
            QVERIFY2(!window->isVisible() || window == form_.get(),
                     qPrintable(window->metaObject()->className()));
    }

    // init() leaves the answer empty, so both commands see a cancelled dialog. The folder must
    // still be empty afterwards, which shows that a cancelled save creates no file.
    void cancelledDialogsDoNothing() {
        const QByteArray before = Bytes();
        const QString target = Path("never.txt");
        Run(form_->DosyadanYkle1);
        Run(form_->DosyayaKaydet1);
        QCOMPARE(dialogsShown_, QStringList({"OpenDialog1", "SaveDialog1"}));
        QCOMPARE(Bytes(), before);
        QVERIFY(QDir(dir_->path()).isEmpty());
        QVERIFY(errors_.isEmpty());
    }

    void shortcutsActOnlyInTheEditor_data() {
        QTest::addColumn<QKeySequence>("keys");
        QTest::addColumn<QString>("item");
        const char* rows[][2] = {{"Ctrl+X", "Kes1"},          {"Ctrl+C", "Kopyala1"},
                                 {"Ctrl+V", "Yaptr1"},        {"Ctrl+Z", "Sil1"},
                                 {"Ctrl+L", "DosyadanYkle1"}, {"Ctrl+S", "DosyayaKaydet1"},
                                 {"Ctrl+A", "mnSe1"}};
        for (const auto& row : rows)
            QTest::newRow(row[0]) << QKeySequence(row[0]) << QString(row[1]);
    }
    // Watches all menu actions at once, so a key that triggers a wrong item, a second item or the
    // same item twice is caught as well as one that triggers none.
    void shortcutsActOnlyInTheEditor() {
        QFETCH(QKeySequence, keys);
        QFETCH(QString, item);
        // QSignalSpy cannot be copied, so the list holds shared pointers to the spies.
        QList<std::pair<QString, std::shared_ptr<QSignalSpy>>> spies;
        for (QAction* action : form_->PopupMenu1->actions())
            spies.append(
                {action->objectName(), std::make_shared<QSignalSpy>(action, &QAction::triggered)});
        // Lists a name once per signal: an action triggered twice appears twice, and the
        // comparison with a single name fails.
        const auto triggered = [&] {
            QStringList names;
            for (const auto& [name, spy] : spies)
                for (int i = 0; i < spy->count(); ++i)
                    names << name;
            return names;
        };
        // Each sequence in the rows is a single key combination, so its first element is the whole
        // of it.
        const QKeyCombination key = keys[0];

        // Elsewhere the key is the focused control's own.
        QWidget* field = form_->findChild<QWidget*>("edt2");
        field->setFocus(Qt::MouseFocusReason);
        QTest::keyClick(field, key.key(), key.keyboardModifiers());
        QCOMPARE(triggered(), QStringList());

        // In the editor the menu takes it before the editor's own bindings;
        // Scintilla alone would cut a line on Ctrl+L.
        const QByteArray before = Bytes();
        Memo()->setFocus(Qt::MouseFocusReason);
        QTest::keyClick(Memo(), key.key(), key.keyboardModifiers());
        QCOMPARE(triggered(), QStringList(item));
        if (item == "DosyadanYkle1" || item == "DosyayaKaydet1")
            QCOMPARE(Bytes(), before); // the dialog was cancelled
    }

    // Follows text out to the clipboard as Unicode and back in as single bytes. 0xE9 must leave as
    // the character the code page gives it, and 0xFE must come back as the same byte.
    void clipboardCommandsGoThroughTheCodePage() {
        QClipboard* clipboard = QApplication::clipboard();
        SetBytes("ab\xE9\r\ncd");
        Run(form_->mnSe1);
        // The length counts bytes, line break included: a, b, 0xE9, CR, LF, c, d make 7.
        QCOMPARE(form_->EditorSelectionLength(), std::size_t{7});
        Run(form_->Kopyala1);
        QCOMPARE(clipboard->text(), "ab" + Char(*Memo(), 0xE9) + "\r\ncd");
        QCOMPARE(Bytes(), QByteArray("ab\xE9\r\ncd"));

        Memo()->SendScintilla(Sci::SCI_SETSEL, 0UL, 2L);
        Run(form_->Kes1);
        QCOMPARE(clipboard->text(), QString("ab"));
        QCOMPARE(Bytes(), QByteArray("\xE9\r\ncd"));

        // A character that no single-byte code page has arrives as '?'.
        clipboard->setText(Char(*Memo(), 0xFE) + QString::fromUtf8("\xE4\xB8\xAD") + "\n");
        Memo()->SendScintilla(Sci::SCI_DOCUMENTEND);
        Run(form_->Yaptr1);
        QCOMPARE(Bytes(), QByteArray("\xE9\r\ncd\xFE?\r\n"));
    }

    void pasteBeyondTheCapacityIsRefused_data() {
        QTest::addColumn<int>("way");
        QTest::newRow("menu") << 0;
        QTest::newRow("Ctrl+V") << 1;
        QTest::newRow("the editor's own paste") << 2;
    }
    // The capacity counts the text as a file once every break is CR LF; what
    // a paste puts in place of the selection must fit.
    void pasteBeyondTheCapacityIsRefused() {
        QFETCH(int, way);
        const auto paste = [&] {
            if (way == 0)
                Run(form_->Yaptr1);
            else if (way == 1)
                QTest::keyClick(Memo(), Qt::Key_V, Qt::ControlModifier);
            else
                Memo()->SendScintilla(Sci::SCI_PASTE);
            QCoreApplication::processEvents(); // the editor tells of a refusal later
        };
        form_->SetMemoCapacity(10);
        SetBytes("abc\r\ndef"); // 8 bytes
        Memo()->setFocus();
        const unsigned long selected = way == 2 ? 0 : 1; // Scintilla itself drops a selection
        Memo()->SendScintilla(Sci::SCI_SETSEL, 0UL, static_cast<long>(selected));
        // The four characters count as 5 because the LF becomes CR LF. With one byte selected the
        // result would be 8 - 1 + 5 = 12 bytes, and with no selection 8 + 5 = 13; both exceed 10.
        QApplication::clipboard()->setText("xyz\n"); // 5 bytes: 8 - 1 + 5 > 10
        paste();
        QCOMPARE(errors_, QStringList("Text exceeds memo capacity."));
        QCOMPARE(Bytes(), QByteArray("abc\r\ndef"));
        // A refused paste leaves the selection too, so the user can try again with something
        // shorter at the same place.
        QCOMPARE(form_->EditorSelectionLength(), std::size_t{selected});

        errors_.clear();
        QApplication::clipboard()->setText("xy"); // 8 - 1 + 2 fits
        paste();
        QVERIFY(errors_.isEmpty());
        // With the "a" selected the paste replaces it; in the row without a selection it goes in
        // before it.
        QCOMPARE(Bytes(), way == 2 ? QByteArray("xyabc\r\ndef") : QByteArray("xybc\r\ndef"));
    }

    // A run whose result the editor cannot take fails as a bad count does:
    // editor, flags and the way back stay.
    void aProcessResultBeyondTheCapacityFails() {
        form_->SetMemoCapacity(12);
        SetBytes("a\r\nb\r\n");
        form_->cbb3->setCurrentIndex(1); // suffix
        form_->FlatEdit1->setText("x");
        form_->OperationState().ActivateOperation(okAffix);
        form_->Timer1Timer();
        QTest::mouseClick(form_->btn1, Qt::LeftButton);
        QCOMPARE(Bytes(), QByteArray("ax\r\nbx\r\n")); // 8 bytes
        QVERIFY(errors_.isEmpty());

        // The suffix is added to the result of the first run: "ax" becomes "axxxx", 5 bytes and 2
        // for the break, twice over is 14, above the capacity of 12.
        form_->FlatEdit1->setText("xxx"); // 14 bytes
        form_->OperationState().ActivateOperation(okAffix);
        form_->Timer1Timer();
        QTest::mouseClick(form_->btn1, Qt::LeftButton);
        QCOMPARE(errors_, QStringList("Text exceeds memo capacity."));
        QCOMPARE(Bytes(), QByteArray("ax\r\nbx\r\n"));
        // The operation stays marked as active after the failure, so the user can correct the text
        // field and run it again.
        QVERIFY(form_->OperationState().OperationFlags()[okAffix]);
        // Goes back to the text before the first, successful run. Had the failed run stored its
        // own starting text, this would give "ax" and "bx" instead.
        QTest::mouseClick(form_->btn3, Qt::LeftButton);
        QCOMPARE(Bytes(), QByteArray("a\r\nb\r\n"));
    }

    void clearEmptiesTheEditor() {
        Run(form_->emizle1);
        QCOMPARE(Bytes(), QByteArray());
        // The status bar is read after a direct call of the timer's method, so the check needs no
        // waiting.
        form_->Timer1Timer();
        QCOMPARE(form_->StatusBar1->PanelText(0), QString("0 lines"));
    }

    // A second undo takes back the first, so repeated undo switches between two texts. The "ab"
    // typed before the clear must not come back, since replacing the whole text forgets earlier
    // edits.
    void undoHoldsOneStep() {
        SetBytes("first\r\n");
        TypeAtEnd("ab");
        Run(form_->emizle1);
        SetBytes("start\r\n");
        TypeAtEnd("xy");
        // Typing an empty text just moves the caret. The step that removes "xy" must still be
        // there afterwards.
        TypeAtEnd(""); // nothing
        Run(form_->Sil1);
        QCOMPARE(Bytes(), QByteArray("start\r\n"));
        Run(form_->Sil1);
        QCOMPARE(Bytes(), QByteArray("start\r\nxy"));
        Run(form_->Sil1);
        QCOMPARE(Bytes(), QByteArray("start\r\n"));
        // Undo after undo after an edit: never further back than the last edit.
        TypeAtEnd("z");
        // An odd number of undos ends on the side without "z": removed, put back, removed again.
        Run(form_->Sil1);
        Run(form_->Sil1);
        Run(form_->Sil1);
        QCOMPARE(Bytes(), QByteArray("start\r\n"));
    }

    void replacingTheTextEmptiesUndo_data() {
        QTest::addColumn<QString>("replacement");
        for (const char* name : {"clear", "process", "revert", "load a different text"})
            QTest::newRow(name) << QString(name);
    }
    // Types something first, so that there is a step to forget, then replaces the text in one of
    // four ways. An undo after that must change nothing, as it would otherwise bring back pieces
    // of a text that is gone.
    void replacingTheTextEmptiesUndo() {
        QFETCH(QString, replacement);
        SetBytes("b\r\na\r\n");
        // Reverting needs an earlier run to go back from, so one is made before the typing.
        if (replacement == "revert") {
            form_->edt2Change();
            form_->btn1Click();
        }
        TypeAtEnd("typed");
        if (replacement == "clear") {
            Run(form_->emizle1);
        } else if (replacement == "process") {
            form_->edt2Change();
            form_->btn1Click();
            // Makes sure that the run took place. Without it the comparison below could pass
            // although nothing was replaced.
            QCOMPARE(form_->StatusBar1->PanelText(2), QString("Process completed"));
        } else if (replacement == "revert") {
            // The last branch takes any row name not tested above as a load, so a new row needs a
            // branch of its own.
            form_->btn3Click();
        } else {
            LoadThroughMenu(WriteFile("other.txt", "other"));
        }
        const QByteArray after = Bytes();
        Run(form_->Sil1);
        QCOMPARE(Bytes(), after);
        QVERIFY(errors_.isEmpty());
    }

    // The counterpart of replacingTheTextEmptiesUndo: a load that would give identical bytes must
    // leave selection and undo alone. The comparison comes after the breaks are converted, as the
    // file has LF and CR where the editor has CR LF.
    void loadingTheSameTextChangesNothing() {
        SetBytes("a\r\nb\r\n");
        TypeAtEnd("c");
        Memo()->SendScintilla(Sci::SCI_SETSEL, 1UL, 4L);
        // The same text once its breaks are CR LF.
        LoadThroughMenu(WriteFile("same.txt", "a\nb\rc"));
        QCOMPARE(Bytes(), QByteArray("a\r\nb\r\nc"));
        QCOMPARE(Memo()->SendScintilla(Sci::SCI_GETSELECTIONSTART), 1L);
        QCOMPARE(Memo()->SendScintilla(Sci::SCI_GETSELECTIONEND), 4L);
        // The undo removes the typed "c", which shows that the step from before the load is still
        // there.
        Run(form_->Sil1);
        QCOMPARE(Bytes(), QByteArray("a\r\nb\r\n"));
    }

    void loadAndSaveRoundTrip_data() {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QByteArray>("editor");
        QByteArray all = AllByteValues();
        QByteArray allCrLf = all;
        // The first replacement turns the LF, byte 10, into CR LF. Its new CR follows byte 9, so
        // the second one, which looks for a CR after 0x0C, finds just the original lone CR, byte
        // 13, and completes it with an LF.
        allCrLf.replace("\n", "\r\n").replace("\x0c\r", "\x0c\r\n");
        QTest::newRow("all byte values") << all << allCrLf;
        // The literal is split after the mark because a hex escape runs on through all hex digits:
        // "\xBFabc" would be read as one oversized number.
        QTest::newRow("byte order mark, no final break") << QByteArray("\xEF\xBB\xBF"
                                                                       "abc\r\ndef")
                                                         << QByteArray("\xEF\xBB\xBF"
                                                                       "abc\r\ndef");
        // The length is given because the constructor would otherwise stop at the first byte 0.
        // The last byte being 0 also shows that the end of the text is not cut there.
        QTest::newRow("bytes 0") << QByteArray("a\0b\r\n\0", 6) << QByteArray("a\0b\r\n\0", 6);
        QTest::newRow("LF breaks") << QByteArray("a\nb\n") << QByteArray("a\r\nb\r\n");
        QTest::newRow("lone CR") << QByteArray("a\rb\r\r\n") << QByteArray("a\r\nb\r\n\r\n");
        QTest::newRow("empty file") << QByteArray() << QByteArray();
        // Reads as CR LF, LF, CR, CR LF: four breaks, so four CR LF in the editor. A CR directly
        // before an LF forms one break with it.
        QTest::newRow("only line breaks")
            << QByteArray("\r\n\n\r\r\n") << QByteArray("\r\n\r\n\r\n\r\n");
        QTest::newRow("one 10 MB line") << QByteArray(10 << 20, 'x') << QByteArray(10 << 20, 'x');
    }
    void loadAndSaveRoundTrip() {
        QFETCH(QByteArray, file);
        QFETCH(QByteArray, editor);
        LoadThroughMenu(WriteFile("in.txt", file));
        QCOMPARE(Bytes(), editor);
        SaveThroughMenu(Path("out.txt"));
        // The saved file is compared with the editor's text and not with the input, since breaks
        // are converted on loading and saving writes the bytes as they are. No final break is
        // added either.
        QCOMPARE(ReadFile(Path("out.txt")), editor);
        QCOMPARE(dialogsShown_, QStringList({"OpenDialog1", "SaveDialog1"}));
        QVERIFY(errors_.isEmpty());
    }

    // A run closes the last line with CR LF although the input had none there; saving alone would
    // not, as the round trip shows.
    void processThenSaveEndsWithCrLf() {
        SetBytes("b\r\na");
        form_->edt2Change();
        form_->btn1Click();
        SaveThroughMenu(Path("processed.txt"));
        QCOMPARE(ReadFile(Path("processed.txt")), QByteArray("b\r\na\r\n"));
    }

    void failuresShowTheMessageAndKeepTheEditor_data() {
        QTest::addColumn<bool>("save");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("content"); // written first unless empty
        QTest::addColumn<int>("capacity");
        QTest::addColumn<QString>("message"); // %1 is the full path
        QTest::newRow("missing file") << false << "missing.txt" << QByteArray() << 0
                                      << "Cannot open file \"%1\". No such file or directory.";
        // The name "." gives the temporary folder itself. The message shows the cleaned path,
        // without the trailing dot.
        QTest::newRow("folder") << false << "." << QByteArray() << 0
                                << "Cannot open file \"%1\". Is a directory.";
        QTest::newRow("missing folder") << true << "no/file.txt" << QByteArray() << 0
                                        << "Cannot create file \"%1\". No such file or directory.";
        QTest::newRow("over capacity")
            << false << "big.txt" << QByteArray("123456789") << 8 << "Text exceeds memo capacity.";
        // The file has 7 bytes and the capacity is 7, but its LF counts as two once converted,
        // which makes 8. A check of the file size alone would let it through.
        QTest::newRow("over capacity once breaks are CR LF")
            << false << "grows.txt" << QByteArray("123456\n") << 7 << "Text exceeds memo capacity.";
    }
    void failuresShowTheMessageAndKeepTheEditor() {
        QFETCH(bool, save);
        QFETCH(QString, name);
        QFETCH(QByteArray, content);
        QFETCH(int, capacity);
        QFETCH(QString, message);
        // Rows without content do not create the file, so the path stays missing or names a
        // folder.
        const QString path = content.isEmpty() ? Path(name) : WriteFile(name, content);
        // A 0 in the row means that the window keeps its normal capacity.
        if (capacity > 0)
            form_->SetMemoCapacity(static_cast<std::size_t>(capacity));
        SetBytes("kept\r\n");
        // Leaves an undo step behind. The undo at the end shows that a failed command keeps this
        // step as well as the text.
        TypeAtEnd("x");
        if (save)
            SaveThroughMenu(path);
        else
            LoadThroughMenu(path);
        // replace() is used instead of arg(), which warns when a text has no %1, as with the two
        // capacity messages.
        QCOMPARE(errors_, QStringList(message.replace("%1", QDir::cleanPath(path))));
        QCOMPARE(Bytes(), QByteArray("kept\r\nx"));
        Run(form_->Sil1);
        QCOMPARE(Bytes(), QByteArray("kept\r\n"));
    }

    // The names hold a space and letters outside ASCII, so they get to the file system intact only
    // if the path is encoded properly on the way. The euro sign lies outside Latin-1 too.
    void aNameWithSpacesAndNonAsciiLoadsAndSaves() {
        LoadThroughMenu(WriteFile(QStringLiteral("my l\u00efst \u00e7.txt"), "a\nb"));
        QCOMPARE(Bytes(), QByteArray("a\r\nb"));
        SaveThroughMenu(Path(QStringLiteral("saved \u20ac.txt")));
        QCOMPARE(ReadFile(Path(QStringLiteral("saved \u20ac.txt"))), QByteArray("a\r\nb"));
        QVERIFY(errors_.isEmpty());
    }

    void aReadErrorKeepsTheEditor() {
        // The program's own memory opens, but its first page cannot be read.
        if (!QFile::exists("/proc/self/mem"))
            QSKIP("no /proc/self/mem");
        SetBytes("kept\r\n");
        LoadThroughMenu("/proc/self/mem");
        QCOMPARE(errors_, QStringList("Stream read error."));
        QCOMPARE(Bytes(), QByteArray("kept\r\n"));
    }

    void aFileThatDisappearsAfterTheDialogKeepsTheEditor() {
        const QString path = WriteFile("gone.txt", "new\r\n");
        // Deletes the file between the choice in the dialog and the load, a gap in which another
        // program could do the same. The path is captured by value and returned as if the file
        // were still there.
        form_->SetFileDialogRunner([path](QFileDialog&) -> std::optional<QString> {
            QFile::remove(path);
            return path;
        });
        SetBytes("kept\r\n");
        Run(form_->DosyadanYkle1);
        QCOMPARE(errors_, QStringList("Cannot open file \"" + QDir::cleanPath(path) +
                                      "\". No such file or directory."));
        QCOMPARE(Bytes(), QByteArray("kept\r\n"));
    }

    // The file itself may be written, but nothing new can be created beside it. The expected
    // message therefore shows that a save starts by creating another file in the folder and does
    // not write into the old one.
    void aReadOnlyFolderKeepsItsFile() {
        if (::geteuid() == 0)
            QSKIP("root writes into any folder, whatever its permission bits");
        QVERIFY(QDir(dir_->path()).mkdir("ro"));
        const QString path = WriteFile("ro/list.txt", "earlier\r\n");
        // Read and execute let the folder be listed and entered; without write permission no entry
        // can be added or replaced.
        QVERIFY(QFile::setPermissions(Path("ro"), QFile::ReadOwner | QFile::ExeOwner));
        SetBytes("new\r\n");
        SaveThroughMenu(path);
        // Restored before the checks, since a failing check returns at once and the temporary
        // folder could then not be deleted.
        QFile::setPermissions(Path("ro"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QCOMPARE(errors_.size(), 1);
        QVERIFY2(errors_.front().startsWith("Cannot create file"), qPrintable(errors_.front()));
        QCOMPARE(ReadFile(path), QByteArray("earlier\r\n"));
        // Hidden files are listed too, so that a leftover temporary file with a leading dot would
        // be found.
        QCOMPARE(QDir(Path("ro")).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList("list.txt"));
        QCOMPARE(Bytes(), QByteArray("new\r\n"));
    }

    // The limit is inclusive: six digits and a break of two bytes make exactly 8. The failing row
    // with a capacity of 7 has the same content.
    void aFileOfTheCapacityLoads() {
        form_->SetMemoCapacity(8);
        LoadThroughMenu(WriteFile("fits.txt", "123456\n"));
        QCOMPARE(Bytes(), QByteArray("123456\r\n"));
        QVERIFY(errors_.isEmpty());
    }

    // The text is 3 MiB and writes stop at 1 MiB, so the save breaks off with part of the data
    // written. The earlier file must keep its content and permissions, and no partial file may
    // remain.
    void aSaveFailingMidwayKeepsTheEarlierFile() {
        const QString path = WriteFile("list.txt", "earlier\r\n");
        const auto permissions = QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup;
        QVERIFY(QFile::setPermissions(path, permissions));
        const QByteArray text(3 << 20, 'x');
        SetBytes(text);
        {
            // The inner block ends the limit right after the save. It applies to the whole
            // process, so it should not cover the checks and their output.
            FileSizeLimit limit;
            SaveThroughMenu(path);
        }
        QCOMPARE(errors_, QStringList("Stream write error."));
        QCOMPARE(ReadFile(path), QByteArray("earlier\r\n"));
        // Qt also reports what the current user may do, as separate User flags. They were not part
        // of the permissions set above, so they are masked out before comparing.
        const auto notUser =
            ~QFile::Permissions(QFile::ReadUser | QFile::WriteUser | QFile::ExeUser);
        QCOMPARE(QFile::permissions(path) & notUser, permissions);
        QCOMPARE(
            QDir(dir_->path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
            QStringList("list.txt"));
        QCOMPARE(Bytes().size(), text.size());
    }

    void drops_data() {
        QTest::addColumn<QStringList>("names"); // files in the temporary folder
        QTest::addColumn<int>("allowed");
        QTest::addColumn<int>("keys");
        QTest::addColumn<QByteArray>("editor"); // empty: unchanged
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<int>("effect");
        QTest::addColumn<bool>("onScrollBar");
        const int all = Qt::CopyAction | Qt::MoveAction | Qt::LinkAction;
        // The text is loaded, yet the source is told that nothing happened. A source that hears of
        // a completed move may delete its file, and the user would lose it for having looked at
        // it.
        QTest::newRow("one file as a move")
            << QStringList{"one.txt"} << all << int(Qt::NoModifier) << QByteArray("one\r\n")
            << false << int(Qt::IgnoreAction) << false;
        // The first file in the list is taken and the others are left alone; it is not the first
        // by name, so sorting would be noticed.
        QTest::newRow("three files")
            << QStringList{"two.txt", "one.txt", "three.txt"} << all << int(Qt::NoModifier)
            << QByteArray("two\r\n") << false << int(Qt::IgnoreAction) << false;
        QTest::newRow("a copy") << QStringList{"one.txt"} << all << int(Qt::ControlModifier)
                                << QByteArray("one\r\n") << true << int(Qt::CopyAction) << false;
        QTest::newRow("a link") << QStringList{"one.txt"} << all
                                << int(Qt::ControlModifier | Qt::ShiftModifier)
                                << QByteArray("one\r\n") << true << int(Qt::LinkAction) << false;
        // Ctrl asks for a copy, which this source does not offer, so the effect falls back to a
        // move and is reported as ignored like any other move.
        QTest::newRow("a move where the source allows only moves")
            << QStringList{"one.txt"} << int(Qt::MoveAction) << int(Qt::ControlModifier)
            << QByteArray("one\r\n") << false << int(Qt::IgnoreAction) << false;
        QTest::newRow("a folder") << QStringList{"folder"} << all << int(Qt::ControlModifier)
                                  << QByteArray() << false << int(Qt::IgnoreAction) << false;
        // The first name decides: with it missing, the second file is not tried, although it
        // exists.
        QTest::newRow("a missing file")
            << QStringList{"missing.txt", "one.txt"} << all << int(Qt::ControlModifier)
            << QByteArray() << false << int(Qt::IgnoreAction) << false;
        // Anywhere on the editor, its scroll bar included.
        QTest::newRow("a move on the scroll bar")
            << QStringList{"one.txt"} << all << int(Qt::NoModifier) << QByteArray("one\r\n")
            << false << int(Qt::IgnoreAction) << true;
        QTest::newRow("a copy on the scroll bar")
            << QStringList{"one.txt"} << all << int(Qt::ControlModifier) << QByteArray("one\r\n")
            << true << int(Qt::CopyAction) << true;
    }
    // Compares three things separately: the editor's text, whether the drop was accepted, and the
    // effect the source sees. A drop can load a file and still count as not accepted. Rows that
    // load nothing must not raise an error box either.
    void drops() {
        QFETCH(QStringList, names);
        QFETCH(int, allowed);
        QFETCH(int, keys);
        QFETCH(QByteArray, editor);
        QFETCH(bool, accepted);
        QFETCH(int, effect);
        QFETCH(bool, onScrollBar);
        WriteFile("one.txt", "one\n");
        WriteFile("two.txt", "two\n");
        WriteFile("three.txt", "three\n");
        QVERIFY(QDir(dir_->path()).mkpath("folder"));
        const QByteArray before = Bytes();
        QMimeData data;
        QList<QUrl> urls;
        for (const QString& name : names)
            urls << QUrl::fromLocalFile(Path(name));
        data.setUrls(urls);
        const auto [wasAccepted, reported] =
            Drop(&data, Qt::DropActions(allowed), Qt::KeyboardModifiers(keys),
                 onScrollBar ? static_cast<QWidget*>(Memo()->verticalScrollBar()) : nullptr);
        // An empty expectation means that the text from before the drop stays, so a row cannot ask
        // for an emptied editor.
        QCOMPARE(Bytes(), editor.isEmpty() ? before : editor);
        QCOMPARE(wasAccepted, accepted);
        QCOMPARE(int(reported), effect);
        QVERIFY(errors_.isEmpty());
        // The dropped file keeps its LF break, so loading converts the text in the editor and does
        // not touch the file.
        QCOMPARE(ReadFile(Path("one.txt")), QByteArray("one\n"));
    }

    // A web address is a URL as well, so it is not enough that the data holds URLs: they must name
    // local files. The drag must be refused on entry, and a drop sent anyway must do nothing.
    void dropsOfTextAndOtherThingsAreRefused() {
        const QByteArray before = Bytes();
        QMimeData text;
        text.setText("dropped text");
        QMimeData web;
        web.setUrls({QUrl("https://example.org/list.txt")});
        for (QMimeData* data : {&text, &web}) {
            QDragEnterEvent enter(QPoint(20, 20), Qt::CopyAction | Qt::MoveAction, data,
                                  Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(Memo()->viewport(), &enter);
            QVERIFY(!enter.isAccepted());
            // Not accepted is nothing done, whatever effect the event carries.
            QVERIFY(!Drop(data, Qt::CopyAction | Qt::MoveAction, Qt::NoModifier).first);
        }
        QCOMPARE(Bytes(), before);
    }

    void dropEffectFollowsKeysAndSource_data() {
        QTest::addColumn<int>("allowed");
        QTest::addColumn<int>("keys");
        QTest::addColumn<int>("effect");
        QTest::addColumn<bool>("onScrollBar");
        const int all = Qt::CopyAction | Qt::MoveAction | Qt::LinkAction;
        const int ctrl = Qt::ControlModifier, shift = Qt::ShiftModifier;
        QTest::newRow("plain") << all << 0 << int(Qt::MoveAction);
        QTest::newRow("shift") << all << shift << int(Qt::MoveAction);
        QTest::newRow("ctrl") << all << ctrl << int(Qt::CopyAction);
        QTest::newRow("ctrl shift") << all << (ctrl | shift) << int(Qt::LinkAction);
        // Without keys a move is wanted; as the source does not offer one, a copy is next.
        QTest::newRow("no move") << int(Qt::CopyAction | Qt::LinkAction) << 0
                                 << int(Qt::CopyAction);
        // Ctrl wants a copy, and neither that nor a move is on offer, so the link is what remains.
        QTest::newRow("link only") << int(Qt::LinkAction) << ctrl << int(Qt::LinkAction);
        // Here too Ctrl wants a copy in vain, and the move is preferred to the link.
        QTest::newRow("move and link")
            << int(Qt::MoveAction | Qt::LinkAction) << ctrl << int(Qt::MoveAction);
    }
    void dropEffectFollowsKeysAndSource() {
        QFETCH(int, allowed);
        QFETCH(int, keys);
        QFETCH(int, effect);
        QCOMPARE(int(FileDropTarget::ChooseEffect(Qt::DropActions(allowed),
                                                  Qt::KeyboardModifiers(keys))),
                 effect);
    }

    void linkOpensTheUserGuide() {
        QWidget* link = form_->lbl10;
        QCOMPARE(link->cursor().shape(), Qt::PointingHandCursor);
        const QUrl address = TForm1::LinkAddress();
        // Qt calls the handler by name for addresses with this scheme, so the slot must keep the
        // name openUrl. No browser is started.
        QDesktopServices::setUrlHandler(address.scheme(), this, "openUrl");
        QTest::mouseClick(link, Qt::LeftButton);
        // Removed before the first check that could end the test early. The handler is global, and
        // linkWithoutABrowserShowsTheErrorBox needs the system's own way of opening addresses.
        QDesktopServices::unsetUrlHandler(address.scheme());
        QCOMPARE(openedUrls_, QList<QUrl>{address});
        QVERIFY(errors_.isEmpty());
        // The label tells which address the program was built with. Just for the local guide can
        // the test check the place, relative to the program's folder, and that the file is there.
        if (static_cast<QLabel*>(link)->text() == "User guide") {
            QCOMPARE(address.toLocalFile(), QDir::cleanPath(QCoreApplication::applicationDirPath() +
                                                            "/../share/tarvolin/guide.html"));
            QVERIFY(QFile::exists(address.toLocalFile()));
        }
    }

    // Where the system cannot open the address (the offscreen platform opens
    // none), the error box names it.
    void linkWithoutABrowserShowsTheErrorBox() {
        QTest::mouseClick(form_->lbl10, Qt::LeftButton);
        QCOMPARE(
            errors_,
            QStringList{
                QString("Cannot open \"%1\" in a browser.").arg(TForm1::LinkAddress().toString())});
    }
};

// Supplies main() with a QApplication and runs the private slots. The class is declared in this
// source file, so moc's output for it has to be included below, after the class.
QTEST_MAIN(EditorCommandsTest)
#include "EditorCommandsTest.moc"
