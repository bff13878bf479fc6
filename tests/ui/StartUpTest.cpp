// The window's command line and start: a file named there is loaded as a
// dropped file is, help and version need no display.
#include "FileDropTarget.h"
#include "FlatControls.h"
#include "MemoEditor.h"
#include "Unit1.h"
#include "WindowCommandLine.h"
#include "WindowFixture.h"

#include <QApplication>
#include <QFile>
#include <QMimeData>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <vector>

using namespace tarvolin;

// Checks the way from the command line to a running window in three ways. Parse() calls the parser
// in the test's own process, MakeForm() with LoadStartFile() or LoadStartSettings() does what
// follows on a real form, and RunProgram() starts the built program to see its output and exit
// code. Each test gets a new temporary directory from init() and makes the forms it needs itself,
// so some run without one. Error messages gather in errors_, which init() empties.
class StartUpTest : public QObject, WindowFixture {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> dir_;

    // Gives back the full path for use as an argument. The file is closed, and so fully written,
    // when the QFile goes out of scope on return. A short write ends the test program, as later
    // checks would mean nothing.
    QString WriteFile(const QString& name, const QByteArray& bytes) {
        QFile file(dir_->filePath(name));
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
            qFatal("cannot write %s", qPrintable(name));
        return file.fileName();
    }
    static WindowCommandLine Parse(const QStringList& arguments) {
        // The parser expects the program's name first, as in main(). The byte arrays own the text
        // that argv points to, so they have to live until the parser returns.
        std::vector<QByteArray> bytes{"tarvolin"};
        for (const QString& argument : arguments)
            bytes.push_back(argument.toUtf8());
        std::vector<const char*> argv;
        for (const QByteArray& b : bytes)
            argv.push_back(b.constData());
        return ParseWindowCommandLine(static_cast<int>(argv.size()), argv.data());
    }
    // The caller owns the process and gets it after it has ended or after 20 seconds, with its
    // output still to be read.
    static QProcess* RunProgram(const QStringList& arguments) {
        auto* program = new QProcess;
        // No display: what is asked for must come before any window.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // With the xcb platform and no DISPLAY, creating the application object would abort the
        // program. A normal exit with the expected output therefore shows that the arguments were
        // handled before that.
        environment.remove("DISPLAY");
        environment.insert("QT_QPA_PLATFORM", "xcb");
        program->setProcessEnvironment(environment);
        program->start(TARVOLIN_PROGRAM, arguments);
        program->waitForFinished(20000);
        return program;
    }

private slots:
    void init() {
        // The assignment deletes the previous test's directory with its files, so a name used in
        // one row is free again in the next.
        dir_ = std::make_unique<QTemporaryDir>();
        QVERIFY(dir_->isValid());
        errors_.clear();
    }

    void commandLines_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("file"); // "-" for none
        QTest::addColumn<bool>("help");
        QTest::addColumn<bool>("version");
        QTest::newRow("nothing") << QStringList() << "-" << false << false;
        QTest::newRow("a file") << QStringList{"list.txt"} << "list.txt" << false << false;
        QTest::newRow("encoding and file")
            << QStringList{"--encoding", "utf-8", "list.txt"} << "list.txt" << false << false;
        // -platform and --style take the word after them, -reverse takes none. So "offscreen" and
        // "fusion" are not read as files, and a.txt is.
        QTest::newRow("Qt's options and their values are Qt's")
            << QStringList{"-platform", "offscreen", "--style", "fusion", "-reverse", "a.txt"}
            << "a.txt" << false << false;
        // After "--" nothing is an option any more, so "--help" is a file name and the help flag
        // stays off.
        QTest::newRow("a file that looks like an option")
            << QStringList{"--", "--help"} << "--help" << false << false;
        QTest::newRow("help") << QStringList{"--help"} << "-" << true << false;
        QTest::newRow("short help") << QStringList{"-h"} << "-" << true << false;
        QTest::newRow("version") << QStringList{"--version"} << "-" << false << true;
    }
    void commandLines() {
        QFETCH(QStringList, arguments);
        QFETCH(QString, file);
        QFETCH(bool, help);
        QFETCH(bool, version);
        const WindowCommandLine line = Parse(arguments);
        QCOMPARE(line.file.value_or("-"), file.toStdString());
        QCOMPARE(line.showHelp, help);
        QCOMPARE(line.showVersion, version);
    }

    void faultyCommandLines_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("message");
        QTest::newRow("two files") << QStringList{"a", "b"} << "only one file may be given";
        QTest::newRow("unknown option") << QStringList{"--frob"} << "unrecognised option '--frob'";
        QTest::newRow("encoding without a name")
            << QStringList{"--encoding"} << "option '--encoding' needs a value";
    }
    void faultyCommandLines() {
        QFETCH(QStringList, arguments);
        QFETCH(QString, message);
        try {
            Parse(arguments);
            // Reached only when Parse() does not throw. An exception of another type is not caught
            // here and fails the test too.
            QFAIL("accepted");
        } catch (const WindowUsageError& error) {
            QCOMPARE(QString(error.what()), message);
        }
    }

    // A settings script: the window starts in the encoding it names, unless
    // --encoding names one, with its operations on and their values.
    void settingsScriptOnTheCommandLine() {
        // The script's printf writes octal 317, the byte 0xCF. In windows-1251 that is the
        // Cyrillic capital U+041F, whose UTF-8 form is the two bytes D0 9F expected in FlatEdit1.
        // Read in another code page, the same byte would give another character.
        const QString path =
            WriteFile("clean.sh", "#!/bin/sh\nexec tarvolin-cli \\\n  --encoding windows-1251 \\\n"
                                  "  --suffix \"$(printf '\\317')\" \\\n  --sort text \\\n"
                                  "  \"$@\"\n");
        const WindowCommandLine line = Parse({"--settings", path, "list.txt"});
        QVERIFY(line.settings.has_value());
        QCOMPARE(line.encoding, TextEncoding{1251});
        QCOMPARE(line.file.value_or("-"), std::string("list.txt"));
        // Also covers the form with an equals sign. The encoding given on the command line wins
        // over windows-1251 from the script.
        QCOMPARE(Parse({"--settings=" + path, "--encoding", "utf-8"}).encoding, kUtf8Encoding);

        // The form is made in the script's encoding before the settings are loaded into it, the
        // same order as at a start.
        auto form = MakeForm(line.encoding);
        form->LoadStartSettings(*line.settings);
        QCOMPARE(errors_, QStringList());
        QCOMPARE(form->FlatEdit1->text(), QString::fromUtf8("\xd0\x9f"));
        QCOMPARE(form->cbb3->currentIndex(), 1);
        QVERIFY(form->OperationState().OperationFlags()[okAffix]);
        QCOMPARE(form->SortFilterSettings().sort, TSortKind::Text);
    }

    // A null script means that no file is written, so the path leads nowhere. In the other row the
    // fault is on the script's second line, and the message counts lines from 1 across the
    // continuation.
    void faultySettingsScripts_data() {
        QTest::addColumn<QByteArray>("script"); // empty: none
        QTest::addColumn<QString>("message");   // after the script's path and ": "
        QTest::newRow("missing") << QByteArray() << "No such file or directory";
        QTest::newRow("not a settings script")
            << QByteArray("exec tarvolin-cli \\\n  --sort by-size\n")
            << "line 2: --sort takes text, locale, natural, numeric, length or random, not "
               "'by-size'";
    }
    void faultySettingsScripts() {
        QFETCH(QByteArray, script);
        QFETCH(QString, message);
        // isNull() tells "no file" from a file that is merely empty; isEmpty() would treat both
        // alike.
        const QString path =
            script.isNull() ? dir_->filePath("missing.sh") : WriteFile("bad.sh", script);
        try {
            Parse({"--settings", path});
            QFAIL("accepted");
        } catch (const WindowUsageError& error) {
            QCOMPARE(QString(error.what()), path + ": " + message);
        }
        // Before any window, on standard error.
        std::unique_ptr<QProcess> program(RunProgram({"--settings", path}));
        // The same message must come from the program itself, with its name in front and the hint
        // to --help after it, and with exit code 2. RunProgram() gives it no display, so a window
        // made first would show up here as other output.
        QCOMPARE(program->exitCode(), 2);
        QCOMPARE(QString::fromUtf8(program->readAllStandardError()),
                 "tarvolin: " + path + ": " + message +
                     "\nTry 'tarvolin --help' for more information.\n");
    }

    // The file is loaded as a file dropped on the editor is: the same bytes.
    void startFileLoadsAsADrop() {
        // Holds a lone LF, a lone CR and a last line without an end. Loading turns the first two
        // into CR LF, adds nothing after the third and keeps the byte 0xE9.
        const QString path = WriteFile("start.txt", "one\ntwo\rthree\xE9");
        auto started = MakeForm();
        started->LoadStartFile(path);
        auto dropped = MakeForm();
        QMimeData data;
        data.setUrls({QUrl::fromLocalFile(path)});
        QDragEnterEvent enter(QPoint(20, 20), Qt::CopyAction, &data, Qt::LeftButton,
                              Qt::ControlModifier);
        // Sent to the viewport, because that is the widget of a scroll area that receives drag and
        // drop events. The enter event goes first, as in a real drag, and the mime data has to
        // outlive both.
        QApplication::sendEvent(dropped->Memo1->viewport(), &enter);
        QDropEvent drop(QPointF(20, 20), Qt::CopyAction, &data, Qt::LeftButton,
                        Qt::ControlModifier);
        QApplication::sendEvent(dropped->Memo1->viewport(), &drop);
        QCOMPARE(started->Memo1->Bytes(), std::string("one\r\ntwo\r\nthree\xE9"));
        QCOMPARE(started->Memo1->Bytes(), dropped->Memo1->Bytes());
        QVERIFY(errors_.isEmpty());
    }

    void missingStartFileShowsTheErrorBoxAndTheUsualText() {
        // A second form that loads nothing gives the text to compare with, so the test does not
        // depend on what that text is.
        auto usual = MakeForm();
        auto started = MakeForm();
        const QString path = dir_->filePath("missing.txt");
        started->LoadStartFile(path);
        // Comparing the whole list also checks that the error is reported once only.
        QCOMPARE(
            errors_,
            QStringList{QString("Cannot open file \"%1\". No such file or directory.").arg(path)});
        QCOMPARE(started->Memo1->Bytes(), usual->Memo1->Bytes());
    }

    void helpAndVersionNeedNoDisplay_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("output");
        QTest::newRow("help") << QStringList{"--help"} << QString::fromStdString(WindowHelpText());
        QTest::newRow("version") << QStringList{"--version"} << "tarvolin 1.1.0.0\n";
    }
    void helpAndVersionNeedNoDisplay() {
        QFETCH(QStringList, arguments);
        QFETCH(QString, output);
        std::unique_ptr<QProcess> program(RunProgram(arguments));
        // Checked before the exit code, which means something only after a normal exit.
        QCOMPARE(program->exitStatus(), QProcess::NormalExit);
        QCOMPARE(program->exitCode(), 0);
        QCOMPARE(QString::fromUtf8(program->readAllStandardOutput()), output);
        // Qt reports a display it cannot open on standard error, so the empty output also shows
        // that none was looked for.
        QCOMPARE(program->readAllStandardError(), QByteArray());
    }
};

QTEST_MAIN(StartUpTest)
#include "StartUpTest.moc"
