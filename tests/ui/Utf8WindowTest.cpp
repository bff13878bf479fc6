// The window in UTF-8 mode: files go into the editor as their bytes and come
// out the same, typed and pasted text goes in as UTF-8, counts are of
// characters, and the mode follows the locale and --encoding.
#include "FileDropTarget.h"
#include "FlatControls.h"
#include "MemoEditor.h"
#include "Unit1.h"
#include "WindowCommandLine.h"
#include "WindowFixture.h"

#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QMimeData>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <cstdlib>

using namespace tarvolin;
using Sci = QsciScintillaBase;

namespace {

// Mixed scripts, with LF, lone CR and CR LF breaks and malformed bytes: a
// stray continuation byte, 0xFF, an overlong '/', an encoded surrogate and a
// truncated euro sign at the very end.
const QByteArray kMixedFile = "caf\xC3\xA9 na\xC3\xAFve \xE2\x82\xAC 5\n"
                              "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82 \xCE\xA9 "
                              "\xE6\x9D\xB1\xE4\xBA\xAC \xF0\x9F\x98\x80\r"
                              "e\xCC\x81 \x80\xFF \xC0\xAF \xED\xA0\x80\r\n"
                              "tail \xE2\x82";

// The order matters. Folding CR LF to LF first keeps a pair from turning into two breaks, and
// expanding comes last. "a\r\nb\rc\n" becomes "a\nb\nc\n" and then "a\r\nb\r\nc\r\n". The argument
// is a copy, so the caller's bytes stay as they were.
QByteArray WithCrLf(QByteArray bytes) {
    bytes.replace("\r\n", "\n").replace('\r', '\n').replace("\n", "\r\n");
    return bytes;
}

// Sets the locale variables for one test and puts them back afterwards.
class LocaleVariables {
public:
    explicit LocaleVariables(const QByteArray& lcAll, const QByteArray& lang) {
        // Taken before anything changes. The flag tells an unset variable from one set to an empty
        // value, which qgetenv() returns alike.
        for (const char* name : kNames)
            saved_.append({name, qgetenv(name), qEnvironmentVariableIsSet(name)});
        // In POSIX order LC_CTYPE ranks between LC_ALL and LANG, so one inherited from the test
        // run could hide the LANG under test.
        qunsetenv("LC_CTYPE");
        // An empty argument means unset, not set to nothing.
        lcAll.isEmpty() ? qunsetenv("LC_ALL") : qputenv("LC_ALL", lcAll);
        lang.isEmpty() ? qunsetenv("LANG") : qputenv("LANG", lang);
    }
    ~LocaleVariables() {
        for (const auto& [name, value, set] : saved_)
            set ? qputenv(name, value) : qunsetenv(name);
    }

private:
    // These literals live as long as the program, so the pointers kept in Saved stay valid.
    static constexpr const char* kNames[] = {"LC_ALL", "LC_CTYPE", "LANG"};
    struct Saved {
        const char* name;
        QByteArray value;
        bool set;
    };
    QList<Saved> saved_;
};

} // namespace

// Qt Test calls init() and cleanup() around each test function and each data row, so rows share
// neither window nor files. QObject has to stay the first base, as moc requires.
class Utf8WindowTest : public QObject, WindowFixture {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> dir_;

    MemoEditor* Memo() { return form_->Memo1; }
    // What Scintilla holds, read from its buffer directly.
    QByteArray EditorText() {
        // The length comes from Scintilla because the text may hold zero bytes. The pointer is
        // good until the document next changes, so the bytes are copied out at once.
        const auto length = static_cast<qsizetype>(Memo()->SendScintilla(Sci::SCI_GETLENGTH));
        const auto* text =
            static_cast<const char*>(Memo()->SendScintillaPtrResult(Sci::SCI_GETCHARACTERPOINTER));
        return QByteArray(text, length);
    }
    // Returns the full path. The helper returns a value, so QVERIFY, which expands to a plain
    // return, cannot be used in it; a failed write ends the run through qFatal(). The file is
    // closed by its destructor before the caller gets to use the path.
    QString WriteFile(const QString& name, const QByteArray& bytes) {
        QFile file(dir_->filePath(name));
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
            qFatal("cannot write %s", qPrintable(name));
        return file.fileName();
    }
    QByteArray ReadFile(const QString& path) {
        QFile file(path);
        // The placeholder makes a comparison with the expected bytes fail visibly when the file
        // was not written.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : "(missing)";
    }
    // Positions are byte offsets, not characters: in "\xC3\xA9" "a" the letter a runs from 2 to 3.
    void Select(long from, long to) { Memo()->SendScintilla(Sci::SCI_SETSEL, from, to); }
    // A character the keyboard sends with its text, as a keyboard layout does.
    static void Type(QWidget* widget, const QString& text) {
        // Goes by UTF-16 units, so a character beyond U+FFFF would arrive as two key events; the
        // texts typed in these tests have none. For "e" the key is Qt::Key_E and the text "e".
        for (const QChar c : text)
            QTest::sendKeyEvent(QTest::Click, widget, Qt::Key(c.toUpper().unicode()), QString(c),
                                Qt::NoModifier);
    }
    void Process() {
        // The tick is run by hand instead of waiting for the timer. It has to come before the
        // click, because it brings the button's enabled state up to date and a disabled button
        // ignores the mouse.
        form_->Timer1Timer();
        QVERIFY(form_->btn1->isEnabled());
        QTest::mouseClick(form_->btn1, Qt::LeftButton);
        QVERIFY2(errors_.isEmpty(), qPrintable(errors_.join('\n')));
    }

private slots:
    void init() {
        dir_ = std::make_unique<QTemporaryDir>();
        QVERIFY(dir_->isValid());
        QVERIFY(ShowForm(kUtf8Encoding));
    }
    // Runs after a failed test too. The window goes before the directory whose files it may have
    // loaded.
    void cleanup() {
        form_.reset();
        dir_.reset();
    }

    void loadedFileIsHeldAsItsBytesAndSavedTheSame() {
        const QString path = WriteFile("mixed.txt", kMixedFile);
        form_->LoadEditorFile(path);
        // The character count further down relies on this code page. The first line is 18 bytes: é
        // and ï take two each and € three, which leaves 14 characters.
        QCOMPARE(Memo()->SendScintilla(Sci::SCI_GETCODEPAGE), long(Sci::SC_CP_UTF8));
        // Loading changes the line breaks to CR LF and nothing else; the malformed bytes must
        // still be there, neither dropped nor replaced.
        QCOMPARE(EditorText(), WithCrLf(kMixedFile));
        // Shown as characters: Scintilla's own count of the first line, whose
        // characters are all well-formed, is that of its code points.
        QCOMPARE(Memo()->SendScintilla(Sci::SCI_COUNTCHARACTERS, 0UL, 18L), 14L);
        // LF, lone CR and CR LF each end one line, and the tail without a break is the fourth.
        QCOMPARE(Memo()->LineCount(), std::size_t{4});

        const QString saved = dir_->filePath("saved.txt");
        form_->SaveEditorFile(saved);
        QCOMPARE(ReadFile(saved), WithCrLf(kMixedFile));

        // A file with CR LF breaks only comes back byte for byte.
        const QString crLf = WriteFile("crlf.txt", WithCrLf(kMixedFile));
        // Clears what the first load left, so that the saved bytes come from the second file.
        form_->emizle1Click();
        form_->LoadEditorFile(crLf);
        form_->SaveEditorFile(saved);
        QCOMPARE(ReadFile(saved), ReadFile(crLf));
    }

    void processWorksOnCharacters_data() {
        QTest::addColumn<QString>("search");
        QTest::addColumn<QString>("replacement");
        QTest::addColumn<QByteArray>("before");
        QTest::addColumn<QByteArray>("after");
        // The literals are split before "b" because a hex escape takes in as many hex digits as
        // follow: "\xACb" would be read as one number. The 0xFF right before the second match must
        // not keep it from being found.
        QTest::newRow("typed u umlaut and euro")
            << QString::fromUtf8("\xC3\xBC\xE2\x82\xAC") << QString::fromUtf8("\xE2\x86\x92")
            << QByteArray("a\xC3\xBC\xE2\x82\xAC"
                          "b\r\n\xFF\xC3\xBC\xE2\x82\xAC\r\n")
            << QByteArray("a\xE2\x86\x92"
                          "b\r\n\xFF\xE2\x86\x92\r\n");
        // A stray continuation byte stands before the match and a truncated sequence after it.
        // Only C3 A9 may change, giving 80 65 E2 82.
        QTest::newRow("malformed bytes around stay")
            << QString::fromUtf8("\xC3\xA9") << QString("e")
            << QByteArray("\x80\xC3\xA9\xE2\x82\r\n")
            << QByteArray("\x80"
                          "e\xE2\x82\r\n");
    }
    void processWorksOnCharacters() {
        QFETCH(QString, search);
        QFETCH(QString, replacement);
        QFETCH(QByteArray, before);
        QFETCH(QByteArray, after);
        Memo()->SetBytes(before.toStdString());
        // The fields are emptied and filled through key events, so the characters take the path of
        // real typing instead of setText().
        for (auto* field : {form_->edt2, form_->edt3}) {
            field->setFocus(Qt::MouseFocusReason);
            field->selectAll();
            QTest::keyClick(field, Qt::Key_Delete);
        }
        Type(form_->edt2, search);
        Type(form_->edt3, replacement);
        QCOMPARE(form_->edt2->text(), search);
        QCOMPARE(form_->edt3->text(), replacement);
        // Typing into the fields is enough to switch the replace operation on; no panel is clicked
        // here.
        QVERIFY(form_->OperationState().OperationFlags()[okReplace]);
        Process();
        QCOMPARE(EditorText(), after);
        // Revert brings the bytes back, malformed ones included.
        QTest::mouseClick(form_->btn3, Qt::LeftButton);
        QCOMPARE(EditorText(), before);
    }

    // é is two bytes and the emoji four, so removing one byte from the end would leave a broken
    // sequence. One character less gives "caf" and "élan", and upper-casing the first letter turns
    // C3 A9 into C3 89.
    void deleteAndCaseCountCharacters() {
        Memo()->SetBytes("caf\xC3\xA9\r\n\xC3\xA9lan\xF0\x9F\x98\x80\r\n");
        form_->edt1->setText("1");
        form_->cbb1->setCurrentIndex(1); // from the ending
        form_->cbb4->setCurrentIndex(0); // first letter
        form_->cbb5->setCurrentIndex(0); // upper case
        form_->pnl1Click();
        form_->pnl9Click();
        Process();
        QCOMPARE(EditorText(), QByteArray("Caf\r\n\xC3\x89lan\r\n"));
    }

    void selectionLengthCountsCharacters_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("to");
        QTest::addColumn<int>("characters");
        // Byte offsets: é 0-2, € 2-5, emoji 5-9, 0xFF at 9, CR LF 10-12, the truncated bytes
        // 12-15, a at 15, U+FFFE 16-19, CR LF 19-21. In a count a malformed byte is one character
        // and a CR LF two, so the whole is 4 + 2 + 3 + 1 + 1 + 2 = 13.
        const QByteArray text = "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\xFF\r\n" // é € 😀 0xFF
                                "\xF0\x9F\xA6"
                                "a\xEF\xBF\xBE\r\n"; // truncated, a, U+FFFE
        QTest::newRow("all") << text << 0 << int(text.size()) << 13;
        QTest::newRow("inside a line") << text << 2 << 9 << 2;
        // From the emoji to just before a: the emoji, 0xFF, CR, LF and three malformed bytes make
        // 7.
        QTest::newRow("across the break") << text << 5 << 15 << 7;
        QTest::newRow("malformed bytes one each") << text << 12 << 16 << 4;
        QTest::newRow("noncharacter is one") << text << 16 << 19 << 1;
        QTest::newRow("nothing") << text << 3 << 3 << 0;
    }
    void selectionLengthCountsCharacters() {
        QFETCH(QByteArray, text);
        QFETCH(int, from);
        QFETCH(int, to);
        QFETCH(int, characters);
        Memo()->SetBytes(text.toStdString());
        Select(from, to);
        QCOMPARE(form_->EditorSelectionLength(), std::size_t(characters));
        // The core counts the same (a CR LF is its two characters).
        QCOMPARE(CharCount(text.mid(from, to - from).toStdString(), TextMode::Utf8),
                 std::size_t(characters));
        // The status bar takes up the new selection at the tick, so the panel is read after it.
        form_->Timer1Timer();
        QCOMPARE(form_->StatusBar1->PanelText(spSelection),
                 QString("%1 chars selected").arg(characters));
    }

    void pastedAndCopiedTextIsUtf8() {
        // Four characters, but 12 bytes in UTF-8 and 5 units in UTF-16, so a count in either unit
        // would not pass for the right one.
        const QString text = QString::fromUtf8("\xC3\xBC\xE2\x82\xAC\xF0\x9F\x98\x80\xE4\xB8\xAD");
        Memo()->SetBytes("");
        QApplication::clipboard()->setText(text);
        Memo()->setFocus(Qt::MouseFocusReason);
        form_->Yaptr1->trigger();
        QCOMPARE(EditorText(), text.toUtf8());
        form_->mnSe1->trigger();
        QCOMPARE(form_->EditorSelectionLength(), std::size_t{4});
        // Emptied so that the text found afterwards must come from the copy, not from the
        // setText() above.
        QApplication::clipboard()->clear();
        form_->Kopyala1->trigger();
        QCOMPARE(QApplication::clipboard()->text(), text);

        // Typed into the editor as well.
        Type(Memo(), QString::fromUtf8("\xE2\x86\x92"));
        QVERIFY(EditorText().endsWith("\xE2\x86\x92"));
    }

    // A combining mark sits on its letter: its ink, what "e" with the mark
    // shows beyond "e" alone, lies within the letter's cell.
    void combiningMarkIsDrawnOnItsLetter_data() {
        QTest::addColumn<QByteArray>("mark");
        QTest::newRow("acute") << QByteArray("\xCC\x81");
        QTest::newRow("diaeresis") << QByteArray("\xCC\x88");
        QTest::newRow("dot below") << QByteArray("\xCC\xA3");
    }
    void combiningMarkIsDrawnOnItsLetter() {
        QFETCH(QByteArray, mark);
        // The pixels are compared one by one, so both pictures are brought to the same format.
        const auto grab = [this](const QByteArray& text) {
            Memo()->SetBytes(text.toStdString());
            return Memo()->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
        };
        const QImage letter = grab("e\r\n");
        // The cell is measured while the plain letter is still in the editor; the second grab
        // replaces the text.
        const long cellLeft = Memo()->SendScintilla(Sci::SCI_POINTXFROMPOSITION, 0UL, 0L);
        const long cellRight = Memo()->SendScintilla(Sci::SCI_POINTXFROMPOSITION, 0UL, 1L);
        const long lineHeight = Memo()->SendScintilla(Sci::SCI_TEXTHEIGHT, 0UL);
        const QImage marked = grab("e" + mark + "\r\n");
        QCOMPARE(marked.size(), letter.size());
        // Starting values outside the picture: the first differing pixel sets both, and right
        // stays -1 when the pictures are equal.
        int left = marked.width(), right = -1;
        // Looks at the height of one text line from the top, where the letter stands.
        for (int y = 0; y < lineHeight; ++y)
            for (int x = 0; x < marked.width(); ++x)
                if (marked.pixel(x, y) != letter.pixel(x, y)) {
                    left = std::min(left, x);
                    right = std::max(right, x);
                }
        QVERIFY2(right >= 0, "no mark drawn");
        QVERIFY2(left >= cellLeft && right < cellRight,
                 qPrintable(QString("the mark's ink from %1 to %2, the letter's cell from %3 to %4")
                                .arg(left)
                                .arg(right)
                                .arg(cellLeft)
                                .arg(cellRight - 1)));
    }

    // The clipboard text has U+FFFD for FF, E2 and 82, from which the bytes could not be
    // recovered. That the paste still returns them shows that the copy carries them besides the
    // text.
    void malformedBytesSurviveCopyAndPaste() {
        Memo()->SetBytes("a\xFF\xE2\x82 \xC3\xA9\r\n");
        form_->mnSe1->trigger();
        form_->Kopyala1->trigger();
        // Other programs get text, a replacement character for each malformed byte.
        QCOMPARE(QApplication::clipboard()->text(), QString::fromUtf8("a\xEF\xBF\xBD\xEF\xBF\xBD"
                                                                      "\xEF\xBF\xBD \xC3\xA9\r\n"));
        form_->emizle1Click();
        Memo()->setFocus(Qt::MouseFocusReason);
        form_->Yaptr1->trigger();
        QCOMPARE(EditorText(), QByteArray("a\xFF\xE2\x82 \xC3\xA9\r\n"));
    }

    void droppedFileWithUnicodeNameLoads() {
        const QString path = WriteFile(QString::fromUtf8("na\xC3\xAFve \xE2\x82\xAC.txt"), "x\n");
        // The events keep a pointer to this object, so it has to outlive both of them.
        QMimeData data;
        data.setUrls({QUrl::fromLocalFile(path)});
        // The enter event goes first, as in a real drag, where a widget gets the drop after it has
        // accepted the drag.
        QDragEnterEvent enter(QPoint(20, 20), Qt::CopyAction, &data, Qt::LeftButton,
                              Qt::ControlModifier);
        QApplication::sendEvent(Memo()->viewport(), &enter);
        QDropEvent drop(QPointF(20, 20), Qt::CopyAction, &data, Qt::LeftButton,
                        Qt::ControlModifier);
        QApplication::sendEvent(Memo()->viewport(), &drop);
        QCOMPARE(EditorText(), QByteArray("x\r\n"));
    }

    // U+0663 is a digit in Unicode, yet the field does not take it as a number, and the message
    // must quote it unchanged.
    void errorMessageShowsTheTextAsTyped() {
        Memo()->SetBytes("abc\r\n");
        form_->edt1->setFocus(Qt::MouseFocusReason);
        form_->edt1->selectAll();
        Type(form_->edt1, QString::fromUtf8("\xD9\xA3"));
        form_->Timer1Timer();
        // Clicked directly because Process() requires that no error was reported.
        QTest::mouseClick(form_->btn1, Qt::LeftButton);
        QCOMPARE(errors_,
                 QStringList(QString::fromUtf8("'\xD9\xA3' is not a valid integer value.")));
    }

    void encodingFollowsLocaleAndOption_data() {
        QTest::addColumn<QByteArray>("lcAll");
        QTest::addColumn<QByteArray>("lang");
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("codePage");
        QTest::newRow("C") << QByteArray("C") << QByteArray() << QStringList() << 1252;
        QTest::newRow("nothing set") << QByteArray() << QByteArray() << QStringList() << 1252;
        QTest::newRow("C.UTF-8") << QByteArray() << QByteArray("C.UTF-8") << QStringList() << 65001;
        // The language picks the Windows code page: Russian gives 1251, although the locale names
        // KOI8-R.
        QTest::newRow("legacy Russian")
            << QByteArray() << QByteArray("ru_RU.KOI8-R") << QStringList() << 1251;
        QTest::newRow("LC_ALL wins")
            << QByteArray("de_DE.UTF-8") << QByteArray("el_GR") << QStringList() << 65001;
        QTest::newRow("option over the locale")
            << QByteArray() << QByteArray("C.UTF-8") << QStringList{"--encoding", "cp1254"} << 1254;
        QTest::newRow("option with =")
            << QByteArray("C") << QByteArray() << QStringList{"--encoding=UTF-8"} << 65001;
        QTest::newRow("Qt's options left alone")
            << QByteArray("C") << QByteArray()
            << QStringList{"-platform", "offscreen", "--encoding", "windows-874"} << 874;
    }
    void encodingFollowsLocaleAndOption() {
        QFETCH(QByteArray, lcAll);
        QFETCH(QByteArray, lang);
        QFETCH(QStringList, arguments);
        QFETCH(int, codePage);
        // Has to live to the end of the test, since the form created below reads the locale as
        // well.
        LocaleVariables locale(lcAll, lang);
        std::vector<QByteArray> bytes{"tarvolin"};
        for (const QString& argument : arguments)
            bytes.push_back(argument.toUtf8());
        // Points into the arrays in bytes, so it is filled after that vector is complete, and
        // bytes must not change until the parsing is done.
        std::vector<const char*> argv;
        for (const QByteArray& b : bytes)
            argv.push_back(b.constData());
        const TextEncoding encoding =
            ParseWindowCommandLine(static_cast<int>(argv.size()), argv.data()).encoding;
        QCOMPARE(encoding.codePage, codePage);
        // Skipped for rows with an option: the form is built without the parsed result and would
        // follow the locale alone.
        if (arguments.isEmpty()) {
            TForm1 form; // the user's encoding when none is given
            QCOMPARE(form.Encoding().codePage, codePage);
            QCOMPARE(form.ReadOptions().textMode, encoding.Mode());
            QCOMPARE(form.Memo1->Encoding().Number(), codePage);
        }
    }

    void unknownEncodingIsAUsageError_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("message");
        QTest::newRow("unknown") << QStringList{"--encoding", "latin1"}
                                 << "tarvolin: unknown encoding 'latin1': use utf-8 or a Windows "
                                    "single-byte code page (windows-1250 ... windows-1258, "
                                    "windows-874)\nTry 'tarvolin --help' for more information.\n";
        QTest::newRow("missing") << QStringList{"--encoding"}
                                 << "tarvolin: option '--encoding' needs a value\nTry 'tarvolin "
                                    "--help' for more information.\n";
    }
    void unknownEncodingIsAUsageError() {
        QFETCH(QStringList, arguments);
        QFETCH(QString, message);
        QProcess program;
        // No display: the message and the status come before any window.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.remove("DISPLAY");
        // Overrides a platform such as offscreen inherited from the test run, under which a window
        // could open without a display and hide a late check.
        environment.insert("QT_QPA_PLATFORM", "xcb");
        program.setProcessEnvironment(environment);
        program.start(TARVOLIN_PROGRAM, arguments);
        QVERIFY(program.waitForFinished(20000));
        // Checked first, because the exit code means nothing after a crash.
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.exitCode(), 2);
        QCOMPARE(QString::fromUtf8(program.readAllStandardError()), message);
    }
};

QTEST_MAIN(Utf8WindowTest)
#include "Utf8WindowTest.moc"
