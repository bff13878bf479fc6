/*
 * Drives a MemoEditor on its own, outside the main form, and checks its text, line count,
 * selection length, key handling and undo history. Text goes in through SetBytes or simulated
 * typing and pasting, and is read back with Bytes as bytes of a Windows code page. Positions sent
 * to Scintilla are instead offsets into its UTF-8 document, so the two numberings part as soon as
 * a character above 0x7F appears. Slots ending in _data supply rows which the test of the same
 * name fetches by column name, so names and types must match on both sides. The editor in memo_ is
 * made anew before a row and destroyed after it.
 */
#include "MemoEditor.h"
#include "LineText.h"

#include <QApplication>
#include <QClipboard>
#include <QTest>

using namespace tarvolin;

namespace {

// Gives the 256 byte values in rising order, including 0, so the string must be handled by its
// length and not as a C string. LF (10) comes before CR (13) with other bytes between them, so
// both appear as lone breaks.
std::string AllByteValues() {
    std::string bytes;
    // The counter is an int because an 8-bit one would wrap to 0 after 255 and the loop would not
    // end.
    for (int byte = 0; byte < 256; ++byte)
        bytes.push_back(static_cast<char>(byte));
    return bytes;
}

} // namespace

class MemoEditorTest : public QObject {
    Q_OBJECT

    const CodePage cp1252_{1252};
    // Filled by init() and emptied by cleanup(), which Qt Test calls around each data row, so
    // text, zoom, selection and undo history do not carry over from one row to the next.
    std::unique_ptr<MemoEditor> memo_;

    // Takes UTF-8 document positions, not character counts. The first becomes the anchor and the
    // second the caret, so from may be greater than to for a backwards selection.
    void Select(long from, long to) {
        memo_->SendScintilla(QsciScintillaBase::SCI_SETSEL, from, to);
    }

private slots:
    void init() { memo_ = std::make_unique<MemoEditor>(nullptr, cp1252_); }
    void cleanup() { memo_.reset(); }

    void everyByteValueComesBackUnchanged_data() {
        QTest::addColumn<int>("codePage");
        // Single-byte code pages. Some leave byte values without a character, and those must
        // survive the trip through the editor's Unicode text too.
        for (int cp : {874, 1250, 1251, 1252, 1253, 1254, 1255, 1256, 1257, 1258})
            QTest::newRow(QByteArray::number(cp).constData()) << cp;
    }
    void everyByteValueComesBackUnchanged() {
        QFETCH(int, codePage);
        const CodePage page(codePage);
        // Uses an editor of its own because memo_ is fixed to code page 1252.
        MemoEditor memo(nullptr, page);
        // Doubling the sequence also puts 0xFF directly before 0x00 and leaves plenty of text
        // after a NUL, so a text cut short at the NUL would show.
        const std::string bytes = AllByteValues() + AllByteValues();
        memo.SetBytes(bytes);
        QCOMPARE(memo.Bytes(), bytes);

        // Through lines as well: every byte but the two line breaks.
        std::string line;
        for (char c : AllByteValues())
            if (c != '\r' && c != '\n')
                line.push_back(c);
        // The line holds 254 byte values; CR or LF inside it would split it and spoil the
        // comparison. The empty line in the middle must come back as a line of its own.
        memo.SetBytes(JoinLines(TLineList{line, "", line}));
        QCOMPARE(SplitLines(memo.Bytes()), (TLineList{line, "", line}));
        QCOMPARE(memo.Bytes(), line + "\r\n\r\n" + line + "\r\n");
    }

    // The counting rule is that a break ends a line and does not start another: "a\r\nb\r\n" is
    // two lines, and an empty text is none. A lone CR or a lone LF ends a line just as CR LF does.
    void linesAndCount_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QStringList>("lines");
        QTest::newRow("empty") << QByteArray() << QStringList();
        QTest::newRow("one break") << QByteArray("\r\n") << QStringList{""};
        QTest::newRow("no final break") << QByteArray("a\r\nb") << QStringList{"a", "b"};
        QTest::newRow("final break") << QByteArray("a\r\nb\r\n") << QStringList{"a", "b"};
        QTest::newRow("empty lines")
            << QByteArray("\r\n\r\na\r\n\r\n") << QStringList{"", "", "a", ""};
        QTest::newRow("lone breaks") << QByteArray("a\rb\nc") << QStringList{"a", "b", "c"};
    }
    void linesAndCount() {
        QFETCH(QByteArray, text);
        QFETCH(QStringList, lines);
        memo_->SetBytes(text.toStdString());
        TLineList expected;
        for (const QString& line : lines)
            expected.push_back(line.toStdString());
        QCOMPARE(SplitLines(memo_->Bytes()), expected);
        // LineCount must agree with what SplitLines makes of the bytes, although Scintilla's own
        // count would include an empty line after a final break.
        QCOMPARE(memo_->LineCount(), expected.size());
    }

    void longLinesAreCarriedWhole() {
        const std::string longLine(100'000, 'x');
        // The byte after the 100,000 x's marks the end of the line, so a line cut at some length
        // limit would lose it.
        memo_->SetBytes(JoinLines(TLineList{"a", longLine + "\xE9", "b"}));
        const TLineList lines = SplitLines(memo_->Bytes());
        QCOMPARE(lines.size(), std::size_t(3));
        QCOMPARE(lines[1], longLine + "\xE9");
    }

    void selectionCountsCharactersAndBreaksAsTwo_data() {
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("to");
        QTest::addColumn<int>("length");
        // Text: "\xE9t\xE9\r\n\x80x\r\n" shown as "été", "€x"; UTF-8 positions differ
        // from characters for é (2 bytes) and € (3 bytes).
        QTest::newRow("nothing") << 0 << 0 << 0;
        // The 13 positions are é 0-2, t 2-3, é 3-5, CR LF 5-7, € 7-10, x 10-11, CR LF 11-13. That
        // makes 3 + 2 + 2 + 2 = 9 characters.
        QTest::newRow("all") << 0 << 13 << 9;
        QTest::newRow("one line break") << 5 << 7 << 2;
        // From 3 to 10 lie é, CR, LF and €: seven bytes but four characters. The backwards row
        // covers the same stretch and must give the same length.
        QTest::newRow("across the break") << 3 << 10 << 4;
        QTest::newRow("backwards") << 10 << 3 << 4;
        QTest::newRow("within the second line") << 7 << 11 << 2;
    }
    void selectionCountsCharactersAndBreaksAsTwo() {
        QFETCH(int, from);
        QFETCH(int, to);
        QFETCH(int, length);
        memo_->SetBytes("\xE9t\xE9\r\n\x80x\r\n");
        Select(from, to);
        QCOMPARE(memo_->SelectionLength(), std::size_t(length));
    }

    void selectionOfALargeText() {
        TLineList lines(200'000, "line \xE9");
        memo_->SetBytes(JoinLines(lines));
        memo_->SendScintilla(QsciScintillaBase::SCI_SELECTALL);
        // A line counts 8: six characters and two for its break. Counting UTF-8 bytes would give
        // 9, as é takes two.
        QCOMPARE(memo_->SelectionLength(), lines.size() * 8);
        QCOMPARE(memo_->LineCount(), lines.size());
    }

    void typedCharactersOutsideTheCodePageBecomeQuestionMarks() {
        memo_->SetBytes("");
        // The key event carries the character as its text, with no real key code, so characters
        // without a key on the test machine's keyboard can be typed. In code page 1252 the euro
        // sign is 0x80 and é is 0xE9, while the Cyrillic letter has no place and turns into "?".
        for (QChar c : QString::fromUtf8("a\u20AC\u0436\u00E9"))
            QTest::sendKeyEvent(QTest::Click, memo_.get(), Qt::Key_unknown, QString(c),
                                Qt::NoModifier);
        QCOMPARE(memo_->Bytes(), std::string("a\x80?\xE9"));
    }

    // Pasting turns lone breaks into CR LF, unlike SetBytes, which keeps them as they are. A
    // character the code page lacks becomes "?", as with typing.
    void pastedTextIsSanitised_data() {
        QTest::addColumn<QString>("clipboard");
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("lone LF") << "a\nb" << QByteArray("a\r\nb");
        QTest::newRow("lone CR") << "a\rb\r" << QByteArray("a\r\nb\r\n");
        QTest::newRow("CR LF stays") << "a\r\nb" << QByteArray("a\r\nb");
        QTest::newRow("missing character")
            << QString::fromUtf8("\u0436\u00FC") << QByteArray("?\xFC");
    }
    void pastedTextIsSanitised() {
        QFETCH(QString, clipboard);
        QFETCH(QByteArray, bytes);
        memo_->SetBytes("");
        QApplication::clipboard()->setText(clipboard);
        memo_->SendScintilla(QsciScintillaBase::SCI_PASTE);
        QCOMPARE(memo_->Bytes(), bytes.toStdString());
    }

    // Keys Scintilla has and a plain edit has not change neither the text nor
    // the view; Ctrl with a key that types a character types nothing.
    void keysOfNoPlainEditDoNothing_data() {
        // The row names say what the key would do under Scintilla's bindings, not what is expected
        // here; the expected result is the same for all rows, no change.
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        const int ctrl = Qt::ControlModifier, shift = Qt::ShiftModifier, alt = Qt::AltModifier;
        const int keypad = Qt::KeypadModifier;
        QTest::newRow("Ctrl+D duplicates a line") << int(Qt::Key_D) << ctrl;
        QTest::newRow("Ctrl+T swaps lines") << int(Qt::Key_T) << ctrl;
        QTest::newRow("Ctrl+Shift+U upper case") << int(Qt::Key_U) << (ctrl | shift);
        QTest::newRow("Ctrl+U lower case") << int(Qt::Key_U) << ctrl;
        QTest::newRow("Ctrl+Shift+L deletes a line") << int(Qt::Key_L) << (ctrl | shift);
        QTest::newRow("Ctrl+Shift+T copies a line") << int(Qt::Key_T) << (ctrl | shift);
        QTest::newRow("Insert overwrites") << int(Qt::Key_Insert) << 0;
        QTest::newRow("Ctrl+keypad + zooms") << int(Qt::Key_Plus) << (ctrl | keypad);
        QTest::newRow("Ctrl+keypad - zooms") << int(Qt::Key_Minus) << (ctrl | keypad);
        QTest::newRow("Ctrl+keypad / zooms") << int(Qt::Key_Slash) << (ctrl | keypad);
        QTest::newRow("Ctrl+Down scrolls") << int(Qt::Key_Down) << ctrl;
        QTest::newRow("Ctrl+Up scrolls") << int(Qt::Key_Up) << ctrl;
        QTest::newRow("Alt+Shift+Down selects a rectangle") << int(Qt::Key_Down) << (alt | shift);
        QTest::newRow("Ctrl+] moves by paragraph") << int(Qt::Key_BracketRight) << ctrl;
        QTest::newRow("Alt+Backspace undoes") << int(Qt::Key_Backspace) << alt;
        QTest::newRow("Ctrl+Y redoes") << int(Qt::Key_Y) << ctrl;
        QTest::newRow("Shift+Delete cuts") << int(Qt::Key_Delete) << shift;
        QTest::newRow("Shift+Insert pastes") << int(Qt::Key_Insert) << shift;
        QTest::newRow("Ctrl+Shift+Backspace deletes to the line start")
            << int(Qt::Key_Backspace) << (ctrl | shift);
    }
    void keysOfNoPlainEditDoNothing() {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        using Sci = QsciScintillaBase;
        std::string text;
        for (int line = 0; line < 200; ++line)
            text += "line " + std::to_string(line) + " with some words\r\n";
        memo_->SetBytes(text);
        memo_->resize(300, 200);
        memo_->show();
        // Gives a key that pastes something to insert, so that a paste which did happen would show
        // in the bytes.
        QApplication::clipboard()->setText("pasted");
        memo_->setFocus();
        memo_->SendScintilla(Sci::SCI_GOTOLINE, 100UL);
        memo_->SendScintilla(Sci::SCI_SETSEL, 2005L, 2009L);
        memo_->SendScintilla(Sci::SCI_SETFIRSTVISIBLELINE, 95UL);
        QTest::keyClicks(memo_.get(), "x"); // something to undo
        // Collects what a key could alter without touching the bytes: scrolling, zoom, overtype,
        // selection mode and the selection itself. Insert, for one, would show only in the
        // overtype value.
        const auto state = [&] {
            return QList<long>{memo_->SendScintilla(Sci::SCI_GETFIRSTVISIBLELINE),
                               memo_->SendScintilla(Sci::SCI_GETXOFFSET),
                               memo_->SendScintilla(Sci::SCI_GETZOOM),
                               memo_->SendScintilla(Sci::SCI_GETOVERTYPE),
                               memo_->SendScintilla(Sci::SCI_GETSELECTIONMODE),
                               memo_->SendScintilla(Sci::SCI_GETANCHOR),
                               memo_->SendScintilla(Sci::SCI_GETCURRENTPOS)};
        };
        // Both records are taken after the "x" was typed, since that changes the text and may
        // scroll the view by itself.
        const std::string bytesBefore = memo_->Bytes();
        const QList<long> before = state();
        QTest::keyClick(memo_.get(), Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        QCOMPARE(memo_->Bytes(), bytesBefore);
        QCOMPARE(state(), before);
    }

    // The keys of a plain edit: moving, selecting with Shift, deleting.
    void keysOfAPlainEdit_data() {
        // Text and positions are those expected after the key; anchor and caret differ only where
        // Shift extends the selection. The text is plain ASCII, so positions equal character
        // offsets: "two" starts at 4, the break is at 7 and 8, "three" starts at 9 and the text
        // ends at 14.
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<int>("anchor");
        QTest::addColumn<int>("caret");
        const int ctrl = Qt::ControlModifier, shift = Qt::ShiftModifier;
        // From "one two\r\nthree" with the caret after "one t" (5).
        QTest::newRow("Left") << int(Qt::Key_Left) << 0 << QByteArray("one two\r\nthree") << 4 << 4;
        QTest::newRow("Shift+Right")
            << int(Qt::Key_Right) << shift << QByteArray("one two\r\nthree") << 5 << 6;
        QTest::newRow("Ctrl+Left")
            << int(Qt::Key_Left) << ctrl << QByteArray("one two\r\nthree") << 4 << 4;
        QTest::newRow("Ctrl+Shift+Right")
            << int(Qt::Key_Right) << (ctrl | shift) << QByteArray("one two\r\nthree") << 5 << 7;
        QTest::newRow("Home goes to the line start")
            << int(Qt::Key_Home) << 0 << QByteArray("one two\r\nthree") << 0 << 0;
        QTest::newRow("Shift+End")
            << int(Qt::Key_End) << shift << QByteArray("one two\r\nthree") << 5 << 7;
        QTest::newRow("Ctrl+End") << int(Qt::Key_End) << ctrl << QByteArray("one two\r\nthree")
                                  << 14 << 14;
        // The caret keeps its column: 5 in the first line becomes 9 + 5 = 14 in the second, which
        // is also the end of the text.
        QTest::newRow("Down") << int(Qt::Key_Down) << 0 << QByteArray("one two\r\nthree") << 14
                              << 14;
        QTest::newRow("Shift+PageDown")
            << int(Qt::Key_PageDown) << shift << QByteArray("one two\r\nthree") << 5 << 14;
        QTest::newRow("Ctrl+PageDown")
            << int(Qt::Key_PageDown) << ctrl << QByteArray("one two\r\nthree") << 14 << 14;
        QTest::newRow("Backspace")
            << int(Qt::Key_Backspace) << 0 << QByteArray("one wo\r\nthree") << 4 << 4;
        QTest::newRow("Delete") << int(Qt::Key_Delete) << 0 << QByteArray("one to\r\nthree") << 5
                                << 5;
        QTest::newRow("Ctrl+Backspace")
            << int(Qt::Key_Backspace) << ctrl << QByteArray("one wo\r\nthree") << 4 << 4;
        // Deletes "wo" up to the line end and leaves the break, so the two lines are not joined.
        QTest::newRow("Ctrl+Delete")
            << int(Qt::Key_Delete) << ctrl << QByteArray("one t\r\nthree") << 5 << 5;
        QTest::newRow("Escape does nothing")
            << int(Qt::Key_Escape) << 0 << QByteArray("one two\r\nthree") << 5 << 5;
        // The break goes in as CR LF, two positions, which moves the caret from 5 to 7.
        QTest::newRow("Return") << int(Qt::Key_Return) << 0 << QByteArray("one t\r\nwo\r\nthree")
                                << 7 << 7;
    }
    void keysOfAPlainEdit() {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(QByteArray, text);
        QFETCH(int, anchor);
        QFETCH(int, caret);
        using Sci = QsciScintillaBase;
        memo_->SetBytes("one two\r\nthree");
        memo_->resize(300, 200);
        memo_->show();
        memo_->setFocus();
        // Sets anchor and caret together, so the key starts with nothing selected.
        memo_->SendScintilla(Sci::SCI_GOTOPOS, 5UL);
        QTest::keyClick(memo_.get(), Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        QCOMPARE(QByteArray::fromStdString(memo_->Bytes()), text);
        QCOMPARE(int(memo_->SendScintilla(Sci::SCI_GETANCHOR)), anchor);
        QCOMPARE(int(memo_->SendScintilla(Sci::SCI_GETCURRENTPOS)), caret);
    }

    void replacingTheTextEmptiesTheUndoHistory() {
        memo_->SetBytes("");
        QTest::keyClicks(memo_.get(), "typed");
        // Proves that typing did fill the history; without this the check after SetBytes would
        // pass even if nothing had ever been recorded.
        QVERIFY(memo_->SendScintilla(QsciScintillaBase::SCI_CANUNDO));
        memo_->SetBytes("new\r\n");
        QVERIFY(!memo_->SendScintilla(QsciScintillaBase::SCI_CANUNDO));
        QCOMPARE(memo_->Bytes(), std::string("new\r\n"));
    }
};

// Supplies main() with a QApplication, which the widgets and the clipboard need. As the Q_OBJECT
// class is defined in a source file, moc's output has to be included after it, or its meta-object
// code would be missing at link time.
QTEST_MAIN(MemoEditorTest)
#include "MemoEditorTest.moc"
