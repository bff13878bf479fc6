// "Copy as command line" on the real window: the copied command, run by
// /bin/sh with the built tarvolin-cli over the saved editor text, writes
// exactly the bytes that Process leaves in the editor.
#include "CodePage.h"
#include "FlatControls.h"
#include "MemoEditor.h"
#include "Unit1.h"
#include "WindowFixture.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QFileInfo>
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

class CommandLineCopyTest : public QObject, WindowFixture {
    Q_OBJECT

    QTemporaryDir dir_;
    QByteArray savedLcAll_;

    static void Type(QWidget* widget, const QString& text) {
        for (const QChar c : text)
            QTest::sendKeyEvent(QTest::Click, widget, Qt::Key(c.toUpper().unicode()), QString(c),
                                Qt::NoModifier);
    }
    // As a user sets it: a field is entered and its text typed over (pasted
    // where it holds a tab, which no key types there), a list's item typed,
    // a box or a panel clicked.
    void Set(const QString& name, const QString& value) {
        QWidget* control = Control(name);
        if (auto* field = qobject_cast<FlatEdit*>(control)) {
            QTest::mouseClick(field, Qt::LeftButton);
            QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
            if (value.isEmpty()) {
                QTest::keyClick(field, Qt::Key_Backspace);
            } else if (value.contains('\t')) {
                QApplication::clipboard()->setText(value);
                QTest::keyClick(field, Qt::Key_V, Qt::ControlModifier);
            } else {
                Type(field, value);
            }
            QCOMPARE(field->text(), value);
        } else if (auto* list = qobject_cast<FlatComboBox*>(control)) {
            list->setFocus(Qt::TabFocusReason);
            Type(list, value);
            QCOMPARE(list->currentText(), value);
        } else if (auto* box = qobject_cast<FlatCheckBox*>(control)) {
            QTest::mouseClick(box, Qt::LeftButton);
        } else {
            QTest::mouseClick(control, Qt::LeftButton, {}, QPoint(2, 2)); // clear of any child
        }
    }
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
        qputenv("PATH", (folder + ':' + qEnvironmentVariable("PATH")).toLocal8Bit());
    }
    void cleanup() {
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
        row("hostile values", {"FlatEdit1", "it's \"q\" `id` a\\b !! *?", "edt2", "'", "edt3",
                               "'\\''", "edt5", "$HOME"});
        row("leading dashes", {"FlatEdit1", "--help", "edt2", "-x", "edt3", "--"});
        row("quote as separator", {"cbb2", "Right", "edt4", "'"});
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
        qputenv("LC_ALL", locale);
        QVERIFY(ShowForm(TextEncoding{codePage}));
        form_->Memo1->SetBytes(text.toStdString());
        for (qsizetype i = 0; i + 1 < settings.size(); i += 2) {
            Set(settings[i], settings[i + 1]);
            if (QTest::currentTestFailed())
                return;
        }
        form_->Timer1Timer();

        const QString saved = dir_.filePath("saved.txt");
        const QString out = dir_.filePath("out.txt");
        form_->SaveEditorFile(saved);
        QCOMPARE(ReadFile(saved), text);
        form_->mnCommandLine1->trigger();
        QCOMPARE(errors_, QStringList());
        const QString command = QApplication::clipboard()->text();
        QVERIFY2(command.startsWith("tarvolin-cli "), qPrintable(command));

        // The shell reads the pasted text in the locale's encoding.
        QFile script(dir_.filePath("run.sh"));
        QVERIFY(script.open(QIODevice::WriteOnly));
        script.write(QByteArray::fromStdString(
            CodePage::Of(UserEncoding()).FromUtf8(command.toUtf8().toStdString())));
        script.write(" < '" + QFile::encodeName(saved) + "' > '" + QFile::encodeName(out) + "'\n");
        script.close();
        QProcess shell;
        shell.start("/bin/sh", {script.fileName()});
        QVERIFY(shell.waitForFinished(60000));
        QVERIFY2(shell.exitStatus() == QProcess::NormalExit && shell.exitCode() == 0,
                 qPrintable(command + '\n' + shell.readAllStandardError()));

        QVERIFY(form_->btn1->isEnabled());
        QTest::mouseClick(form_->btn1, Qt::LeftButton);
        QCOMPARE(errors_, QStringList());
        const QByteArray processed = QByteArray::fromStdString(form_->Memo1->Bytes());
        QEXPECT_FAIL("every line dropped", "Process keeps the lines when none remains", Abort);
        QCOMPARE(ReadFile(out), processed);
        QCOMPARE(form_->StatusBar1->PanelText(spResult), QString(kStatusCompleted));
        // Every line ends with CR LF after a run, the last one too.
        QVERIFY(processed.endsWith("\r\n"));
    }

    // No user can type a NUL into a field, but code can put one there.
    void valueNoCommandCarriesShowsTheErrorBox() {
        QVERIFY(ShowForm(TextEncoding{1252}));
        QApplication::clipboard()->setText("before");
        form_->edt5->setText(QString("a") + QChar(0) + "b");
        form_->OperationState().ActivateOperation(okDropIfContains);
        form_->mnCommandLine1->trigger();
        QCOMPARE(errors_, QStringList{"The value of --drop-containing holds a NUL character, "
                                      "which no command line can carry."});
        QCOMPARE(QApplication::clipboard()->text(), QString("before"));
    }
};

QTEST_MAIN(CommandLineCopyTest)
#include "CommandLineCopyTest.moc"
