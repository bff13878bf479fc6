#include "MemoEditor.h"

#include <QApplication>
#include <QClipboard>
#include <QTest>

using namespace tarvolin;

namespace {

std::string AllByteValues() {
    std::string bytes;
    for (int byte = 0; byte < 256; ++byte)
        bytes.push_back(static_cast<char>(byte));
    return bytes;
}

} // namespace

class MemoEditorTest : public QObject {
    Q_OBJECT

    const CodePage cp1252_{1252};
    std::unique_ptr<MemoEditor> memo_;

    void Select(long from, long to) {
        memo_->SendScintilla(QsciScintillaBase::SCI_SETSEL, from, to);
    }

private slots:
    void init() { memo_ = std::make_unique<MemoEditor>(nullptr, cp1252_); }
    void cleanup() { memo_.reset(); }

    void everyByteValueComesBackUnchanged_data() {
        QTest::addColumn<int>("codePage");
        for (int cp : {874, 1250, 1251, 1252, 1253, 1254, 1255, 1256, 1257, 1258})
            QTest::newRow(QByteArray::number(cp).constData()) << cp;
    }
    void everyByteValueComesBackUnchanged() {
        QFETCH(int, codePage);
        const CodePage page(codePage);
        MemoEditor memo(nullptr, page);
        const std::string bytes = AllByteValues() + AllByteValues();
        memo.SetBytes(bytes);
        QCOMPARE(memo.Bytes(), bytes);

        // Through lines as well: every byte but the two line breaks.
        std::string line;
        for (char c : AllByteValues())
            if (c != '\r' && c != '\n')
                line.push_back(c);
        memo.SetLines({line, "", line});
        QCOMPARE(memo.Lines(), (TLineList{line, "", line}));
        QCOMPARE(memo.Bytes(), line + "\r\n\r\n" + line + "\r\n");
    }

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
        QCOMPARE(memo_->Lines(), expected);
        QCOMPARE(memo_->LineCount(), expected.size());
    }

    void longLinesAreCarriedWhole() {
        const std::string longLine(100'000, 'x');
        memo_->SetLines({"a", longLine + "\xE9", "b"});
        const TLineList lines = memo_->Lines();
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
        QTest::newRow("all") << 0 << 13 << 9;
        QTest::newRow("one line break") << 5 << 7 << 2;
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
        memo_->SetLines(lines);
        memo_->SendScintilla(QsciScintillaBase::SCI_SELECTALL);
        QCOMPARE(memo_->SelectionLength(), lines.size() * 8);
        QCOMPARE(memo_->LineCount(), lines.size());
    }

    void typedCharactersOutsideTheCodePageBecomeQuestionMarks() {
        memo_->SetBytes("");
        for (QChar c : QString::fromUtf8("a\u20AC\u0436\u00E9"))
            QTest::sendKeyEvent(QTest::Click, memo_.get(), Qt::Key_unknown, QString(c),
                                Qt::NoModifier);
        QCOMPARE(memo_->Bytes(), std::string("a\x80?\xE9"));
    }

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

    void replacingTheTextEmptiesTheUndoHistory() {
        memo_->SetBytes("");
        QTest::keyClicks(memo_.get(), "typed");
        QVERIFY(memo_->SendScintilla(QsciScintillaBase::SCI_CANUNDO));
        memo_->SetLines({"new"});
        QVERIFY(!memo_->SendScintilla(QsciScintillaBase::SCI_CANUNDO));
        QCOMPARE(memo_->Bytes(), std::string("new\r\n"));
    }
};

QTEST_MAIN(MemoEditorTest)
#include "MemoEditorTest.moc"
