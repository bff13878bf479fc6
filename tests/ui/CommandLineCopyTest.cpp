// "Copy as command line" on the real window: the copied command, run by
// /bin/sh with the built tarvolin-cli over the saved editor text, writes
// exactly the bytes that Process leaves in the editor.
#include "CodePage.h"
#include "FlatControls.h"
#include "LineText.h"
#include "MemoEditor.h"
#include "SortFilterDialog.h"
#include "Unit1.h"
#include "UserInput.h"
#include "WindowFixture.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using namespace tarvolin;

namespace {

// Lines that each setting of the rows changes, among them lines of white
// space, duplicates, the shell's characters and a last line without a break;
// the breaks are of every kind the editor splits at.
const QByteArray kSingleByteText = "abc - xyz\r\n"
                                   "abc - xyz\r\n"
                                   "\r\n"
                                   "  Lorem Ipsum  \r\n"
                                   "someword here\n"
                                   "a/b/c - d|e\r"
                                   "it's \"q\" $HOME `id` a\\b !!\r\n"
                                   "-x\tTab\r\n"
                                   "caf\xe9 \xc9t\xe9 \x80\r\n"
                                   "\xc3\xa9t\xc3\xa9 read as UTF-8\r\n"
                                   "   \r\n"
                                   "last line";
// The letters outside ASCII take two or three bytes here, é as C3 A9 and € as E2 82 AC, so an
// operation that worked by byte would leave torn letters where one by character does not.
const QByteArray kUtf8Text = "abc - xyz\r\n"
                             "abc - xyz\r\n"
                             "\r\n"
                             "  Lorem Ipsum  \r\n"
                             "someword here\n"
                             "a/b/c - d|e\r"
                             "caf\xc3\xa9 \xc3\x89t\xc3\xa9 \xe2\x82\xac 5\r\n"
                             "\xc3\xbc\xc3\xa9/\xc3\xa9x\xc3\xa9\r\n"
                             "\xce\xa3\xce\xb9\xcf\x83 abc\r\n"
                             "   \r\n"
                             "last line";

} // namespace

// QObject has to be the first base, since moc expects it there. The files in dir_ have fixed
// names, so each data row writes over those of the row before; the folder goes with the test
// object.
class CommandLineCopyTest : public QObject, WindowFixture {
    Q_OBJECT

    QTemporaryDir dir_;
    // Null when LC_ALL was not set at all, which cleanup() tells apart from set but empty.
    QByteArray savedLcAll_;

    // A failed check inside SetAsUser or another helper returns from that helper alone, so callers
    // look at QTest::currentTestFailed() before they go on.
    void Set(const QString& name, const QString& value) { SetAsUser(Control(name), value); }
    // The command, as pasted into a shell, over the file in to the file out.
    void RunCommand(const QString& command, const QString& in, const QString& out) {
        // The shell reads the pasted text in the locale's encoding.
        QFile script(dir_.filePath("run.sh"));
        QVERIFY(script.open(QIODevice::WriteOnly));
        // The command comes from the clipboard as Unicode and goes through UTF-8 into the locale's
        // code page: é is written as E9 for windows-1252 and as C3 A9 for UTF-8. A character that
        // the code page lacks would become a question mark, so the command must already carry such
        // values in another form.
        script.write(QByteArray::fromStdString(
            CodePage::Of(UserEncoding()).FromUtf8(command.toUtf8().toStdString())));
        // The redirections join the command's own line. Their paths are encoded by encodeName, as
        // the file system wants them, and the line feed ends the command.
        script.write(" < '" + QFile::encodeName(in) + "' > '" + QFile::encodeName(out) + "'\n");
        // Closing writes out what QFile still buffers; the shell started next could otherwise read
        // a partial script.
        script.close();
        QProcess shell;
        shell.start("/bin/sh", {script.fileName()});
        QVERIFY(shell.waitForFinished(60000));
        // The exit code means something only after a normal exit, so both are checked. The shell
        // exits with the status of the command it ran, so a failure of tarvolin-cli shows here,
        // with what it wrote to standard error.
        QVERIFY2(shell.exitStatus() == QProcess::NormalExit && shell.exitCode() == 0,
                 qPrintable(command + '\n' + shell.readAllStandardError()));
    }
    // The sort and filter dialog, opened from the editor's menu, closed with
    // Apply after the settings; false when it did not open.
    void ApplyInDialog(const QStringList& settings) {
        form_->mnSortFilter1->trigger();
        SortFilterDialog* dialog = nullptr;
        // The form can still own a dialog that was closed and not yet deleted, so the visible one
        // is taken.
        for (SortFilterDialog* candidate : form_->findChildren<SortFilterDialog*>())
            if (candidate->isVisible())
                dialog = candidate;
        QVERIFY(dialog);
        // Settings are pairs of a control's name and its value, worked in the order listed. An
        // empty list opens the dialog and applies it with what it already shows.
        for (qsizetype i = 0; i + 1 < settings.size(); i += 2) {
            SetAsUser(dialog->findChild<QWidget*>(settings[i]), settings[i + 1]);
            if (QTest::currentTestFailed())
                return;
        }
        QCOMPARE(dialog->ErrorText(), QString());
        // QPointer turns null when the dialog is deleted, so the wait below, which runs the event
        // loop, can test for that without touching a dead object.
        const QPointer<SortFilterDialog> closed = dialog;
        QTest::mouseClick(dialog->btnApply, Qt::LeftButton);
        QTRY_VERIFY(!closed);
    }
    // An unreadable file gives a marker instead of an empty array, since a command may rightly
    // write nothing and the two must not compare equal.
    QByteArray ReadFile(const QString& path) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(unreadable)");
    }

private slots:
    void initTestCase() {
        QVERIFY(dir_.isValid());
        savedLcAll_ = qgetenv("LC_ALL");
        // The command starts with the program's bare name.
        const QString folder = QFileInfo(TARVOLIN_CLI_PATH).absolutePath();
        // Put in front, so that the built program is found before an installed one of the same
        // name. The shell inherits this PATH.
        qputenv("PATH", (folder + ':' + qEnvironmentVariable("PATH")).toLocal8Bit());
    }
    void cleanup() {
        // Runs after each data row, a failed one too, so that neither the window nor the locale is
        // carried into the next.
        form_.reset();
        savedLcAll_.isNull() ? qunsetenv("LC_ALL") : qputenv("LC_ALL", savedLcAll_);
    }

    // Each row: the editor's code page, the locale, the editor's text and the
    // settings, as pairs of a control and its value.
    void commandWritesWhatProcessLeaves_data() {
        QTest::addColumn<int>("codePage");
        QTest::addColumn<QByteArray>("locale");
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QStringList>("settings");
        const auto row = [](const char* name, const QStringList& settings) {
            QTest::newRow(name) << 1252 << QByteArray("C") << kSingleByteText << settings;
        };
        const auto utf8Row = [](const char* name, const QStringList& settings) {
            QTest::newRow(name) << kUtf8CodePage << QByteArray("C.UTF-8") << kUtf8Text << settings;
        };
        row("prefix", {"FlatEdit1", "> "});
        row("suffix", {"cbb3", "Suffix", "FlatEdit1", ";"});
        row("delete from the beginning", {"edt1", "3"});
        row("delete from the ending in hexadecimal", {"cbb1", "ending", "edt1", "$2"});
        row("replace", {"edt2", "abc", "edt3", "ABC"});
        row("search to delete", {"edt2", " - ", "edt3", ""});
        row("remove left of char", {"edt4", "-"});
        row("remove right of char, first of two", {"cbb2", "Right", "edt4", "/-"});
        // No field is typed into: the panel is clicked and the row runs with the values the form
        // starts with.
        row("drop lines", {"pnl11", ""});
        row("first letter upper", {"pnl9", ""});
        row("all letters lower", {"cbb4", "all letters", "cbb5", "lowercase"});
        row("last letter upper", {"cbb4", "last letter"});
        row("remove empty lines", {"fltchckbx1", ""});
        row("strip and keep letters and digits", {"fltchckbx2", "", "fltchckbx4", ""});
        row("remove duplicates", {"fltchckbx3", ""});
        row("all four filters",
            {"fltchckbx1", "", "fltchckbx2", "", "fltchckbx3", "", "fltchckbx4", ""});
        row("several", {"FlatEdit1", "[", "edt2", "a", "edt3", "b", "fltchckbx1", ""});
        row("all seven",
            {"FlatEdit1",  "x ", "cbb3",       "Suffix", "edt1", "1",          "edt2", " - ",
             "edt3",       "|",  "edt4",       "|",      "cbb2", "Right",      "edt5", "Lorem",
             "fltchckbx2", "",   "fltchckbx3", "",       "cbb4", "all letters"});
        row("empty values", {"FlatEdit1", "", "edt2", "", "edt4", "", "edt5", ""});
        // The value of edt3 is four characters, quote, backslash, quote, quote, which a shell user
        // writes to get a quote inside single quotes. It has to reach the program as those four,
        // not as one quote.
        row("hostile values", {"FlatEdit1", "it's \"q\" `id` a\\b !! *?", "edt2", "'", "edt3",
                               "'\\''", "edt5", "$HOME"});
        row("leading dashes", {"FlatEdit1", "--help", "edt2", "-x", "edt3", "--"});
        row("quote as separator", {"cbb2", "Right", "edt4", "'"});
        // SetAsUser pastes these values through the clipboard; the copied command replaces them
        // there later.
        row("tab pasted", {"edt2", "\t", "edt3", "a\tb"});
        row("code page letters",
            {"FlatEdit1", QString::fromUtf8("\xc3\xa9\xe2\x82\xac "), "edt2", "caf\u00e9", "edt3",
             QString::fromUtf8("\xc3\xa9t\xc3\xa9'"), "cbb4", "all letters"});
        utf8Row("utf-8 letters", {"FlatEdit1", QString::fromUtf8("\xc3\xa9 "), "edt2",
                                  QString::fromUtf8("\xe2\x82\xac"), "edt3",
                                  QString::fromUtf8("\xc3\xbc'$"), "cbb4", "all letters"});
        utf8Row("utf-8 separator", {"cbb2", "Right", "edt4", QString::fromUtf8("\xc3\xa9x")});
        utf8Row("utf-8 delete and drop",
                {"cbb1", "ending", "edt1", "2", "edt5", QString::fromUtf8("\xc3\xbc")});
        utf8Row("utf-8 case", {"cbb4", "last letter", "cbb5", "lowercase"});
        // The editor's encoding differs from the locale's: the values' bytes
        // travel as escapes.
        QTest::newRow("windows-1252 editor, utf-8 locale")
            << 1252 << QByteArray("C.UTF-8") << kSingleByteText
            << QStringList{"FlatEdit1", QString::fromUtf8("\xc3\xa9\xe2\x82\xac "),
                           "edt2",      "caf\u00e9",
                           "edt3",      QString::fromUtf8("\xc3\x89t\xc3\xa9'"),
                           "edt5",      "\u00c9t\u00e9",
                           "cbb4",      "all letters"};
        QTest::newRow("utf-8 editor, C locale")
            << kUtf8CodePage << QByteArray("C") << kUtf8Text
            << QStringList{"FlatEdit1", QString::fromUtf8("\xe2\x82\xac "),
                           "edt4",      QString::fromUtf8("\xc3\xa9"),
                           "cbb4",      "all letters"};
        // Process keeps the editor's lines when no line remains; the program
        // has no such rule and writes none.
        QTest::newRow("every line dropped")
            << 1252 << QByteArray("C") << QByteArray("x1\r\nx2") << QStringList{"edt5", "x"};
    }
    void commandWritesWhatProcessLeaves() {
        QFETCH(int, codePage);
        QFETCH(QByteArray, locale);
        QFETCH(QByteArray, text);
        QFETCH(QStringList, settings);
        // Set before the window is made, and inherited by the shell that RunCommand starts, so the
        // command is made and run under one locale.
        qputenv("LC_ALL", locale);
        QVERIFY(ShowForm(TextEncoding{codePage}));
        form_->Memo1->SetBytes(text.toStdString());
        for (qsizetype i = 0; i + 1 < settings.size(); i += 2) {
            Set(settings[i], settings[i + 1]);
            if (QTest::currentTestFailed())
                return;
        }
        // WindowFixture stops the form's timer, so its tick is made by hand, after the last
        // setting and before the form is asked for the command.
        form_->Timer1Timer();

        const QString saved = dir_.filePath("saved.txt");
        const QString out = dir_.filePath("out.txt");
        form_->SaveEditorFile(saved);
        // The program must start from the editor's exact bytes, lone CR and LF and the last line
        // without a break included, or the comparison at the end would mean nothing.
        QCOMPARE(ReadFile(saved), text);
        form_->mnCommandLine1->trigger();
        QCOMPARE(errors_, QStringList());
        const QString command = QApplication::clipboard()->text();
        QVERIFY2(command.startsWith("tarvolin-cli "), qPrintable(command));

        RunCommand(command, saved, out);
        if (QTest::currentTestFailed())
            return;

        // A click on a disabled button does nothing, and the unchanged text would then be compared
        // as the result.
        QVERIFY(form_->btn1->isEnabled());
        QTest::mouseClick(form_->btn1, Qt::LeftButton);
        QCOMPARE(errors_, QStringList());
        const QByteArray processed = QByteArray::fromStdString(form_->Memo1->Bytes());
        // Applies to the next comparison of this row alone. Both lines, x1 and x2, contain x, so
        // the program writes an empty file while the editor keeps its two lines; Abort then leaves
        // the row, skipping the checks below.
        QEXPECT_FAIL("every line dropped", "Process keeps the lines when none remains", Abort);
        QCOMPARE(ReadFile(out), processed);
        QCOMPARE(form_->StatusBar1->PanelText(spResult), QString(kStatusCompleted));
        // Every line ends with CR LF after a run, the last one too.
        QVERIFY(processed.endsWith("\r\n"));
    }

    // The panels' settings and the sort and filter dialog's: the command, run
    // on the text before both, writes what Process followed by Apply leaves.
    void commandWritesWhatProcessAndApplyLeave_data() {
        QTest::addColumn<int>("codePage");
        QTest::addColumn<QByteArray>("locale");
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QStringList>("panels");
        QTest::addColumn<QStringList>("stage");
        const auto row = [](const char* name, const QStringList& panels, const QStringList& stage) {
            QTest::newRow(name) << 1252 << QByteArray("C") << kSingleByteText << panels << stage;
        };
        const auto utf8Row = [](const char* name, const QStringList& panels,
                                const QStringList& stage) {
            QTest::newRow(name) << kUtf8CodePage << QByteArray("C.UTF-8") << kUtf8Text << panels
                                << stage;
        };
        row("text sort after a prefix", {"FlatEdit1", "> "}, {"cbbSort", "text"});
        row("stage alone, reversed", {}, {"chkReverse", ""});
        // The groups change places: the panels turn "abc - xyz" into "ABC - xyz", and the
        // substitution makes that start with "xyz - ABC".
        row("substitute with groups, keep and drop", {"edt2", "abc", "edt3", "ABC"},
            {"edtSubstitute", "(\\w+) - (\\w+)", "edtSubstituteWith", "$2 - $1 $$",
             "edtKeepMatching", "x|e", "edtDropMatching", "^\\s*$"});
        row("caseless count, numeric sort, reversed", {"fltchckbx2", ""},
            {"chkIgnoreCase", "", "chkCount", "", "cbbSort", "numeric", "chkReverse", ""});
        row("natural sort of the last field", {"fltchckbx1", ""},
            {"cbbSort", "natural", "edtKeyField", "-1", "edtKeySeparator", " "});
        row("length sort ignoring space, unique once", {},
            {"chkIgnoreSpace", "", "cbbUnique", "once", "cbbSort", "length"});
        row("unique repeated, caseless", {"cbb4", "all letters"},
            {"cbbUnique", "repeated", "chkIgnoreCase", ""});
        row("random with a seed", {"edt4", "-"}, {"cbbSort", "random", "edtSeed", "42"});
        // No seed is given, yet the command and the second Apply must put the lines in one order,
        // so both have to work from the same drawn seed.
        row("random, seed drawn", {}, {"cbbSort", "random"});
        row("hostile values", {"FlatEdit1", "$HOME "},
            {"edtSubstitute", "'", "edtSubstituteWith", "'\\'' `id` $$HOME", "edtDropMatching",
             "^-"});
        utf8Row("utf-8 locale sort, de, unique last", {"edt5", "Lorem"},
                {"cbbSort", "locale", "edtCollation", "de", "cbbUnique", "last"});
        utf8Row("utf-8 caseless keep", {},
                {"chkIgnoreCase", "", "edtKeepMatching", QString::fromUtf8("\xc3\xa9")});
    }
    void commandWritesWhatProcessAndApplyLeave() {
        QFETCH(int, codePage);
        QFETCH(QByteArray, locale);
        QFETCH(QByteArray, text);
        QFETCH(QStringList, panels);
        QFETCH(QStringList, stage);
        qputenv("LC_ALL", locale);
        QVERIFY(ShowForm(TextEncoding{codePage}));
        form_->Memo1->SetBytes(text.toStdString());
        for (qsizetype i = 0; i + 1 < panels.size(); i += 2) {
            Set(panels[i], panels[i + 1]);
            if (QTest::currentTestFailed())
                return;
        }
        form_->Timer1Timer();
        const QString saved = dir_.filePath("saved.txt");
        const QString out = dir_.filePath("out.txt");
        form_->SaveEditorFile(saved);

        // Applied first, the stage's settings are there for the command; Revert
        // then brings back the text, and the operations are still on.
        ApplyInDialog(stage);
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(form_->StatusBar1->PanelText(spResult), QString("Sort and filter completed"));
        form_->mnCommandLine1->trigger();
        QCOMPARE(errors_, QStringList());
        // Taken here, while the stage's settings and the operations are those the command must
        // carry; it runs at the end, over the file saved before Apply and Process changed the
        // text.
        const QString command = QApplication::clipboard()->text();
        QTest::mouseClick(form_->btn3, Qt::LeftButton);
        // The text after Revert is compared with CrLfLines(text), not with the text itself, whose
        // breaks are of mixed kinds.
        QCOMPARE(QByteArray::fromStdString(form_->Memo1->Bytes()),
                 QByteArray::fromStdString(CrLfLines(text.toStdString())));

        // Process, then Apply of the same settings.
        form_->Timer1Timer();
        QTest::mouseClick(form_->btn1, Qt::LeftButton);
        // The empty list changes nothing in the dialog, so this Apply relies on the settings kept
        // from the first one.
        ApplyInDialog({});
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(errors_, QStringList());
        const QByteArray expected = QByteArray::fromStdString(form_->Memo1->Bytes());

        RunCommand(command, saved, out);
        if (QTest::currentTestFailed())
            return;
        // A command without the stage's options does only what Process does.
        QVERIFY2(ReadFile(out) == expected,
                 qPrintable("the command gave other lines than Process and Apply: " + command));
    }

    // No user can type a NUL into a field, but code can put one there.
    void valueNoCommandCarriesShowsTheErrorBox() {
        QVERIFY(ShowForm(TextEncoding{1252}));
        // A known text, so that the last check can tell that the failed copy left the clipboard
        // alone.
        QApplication::clipboard()->setText("before");
        // The NUL is added as a QChar because a C string literal would end at it.
        form_->edt5->setText(QString("a") + QChar(0) + "b");
        // The text was set by code and not typed, so the operation is switched on by hand; its
        // option then belongs in the command and its value has to be dealt with.
        form_->OperationState().ActivateOperation(okDropIfContains);
        form_->mnCommandLine1->trigger();
        QCOMPARE(errors_, QStringList{"The value of --drop-containing holds a NUL character, "
                                      "which no command line can carry."});
        QCOMPARE(QApplication::clipboard()->text(), QString("before"));
    }
};

QTEST_MAIN(CommandLineCopyTest)
#include "CommandLineCopyTest.moc"
