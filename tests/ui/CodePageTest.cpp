/*
 * Checks the conversions between the bytes of a Windows code page, Unicode characters and UTF-8.
 * Two tests run over data rows, each row making its own CodePage from the number: one checks that
 * the 256 bytes map one-to-one and back, the other pins single bytes to known characters. The last
 * test covers text that the code page can't hold.
 */
#include "CodePage.h"

#include <QTest>

#include <set>

using namespace tarvolin;

class CodePageTest : public QObject {
    Q_OBJECT
private slots:
    void everyByteHasItsOwnCharacter_data() {
        QTest::addColumn<int>("number");
        for (int cp : {874, 1250, 1251, 1252, 1253, 1254, 1255, 1256, 1257, 1258})
            QTest::newRow(QByteArray::number(cp).constData()) << cp;
    }
    void everyByteHasItsOwnCharacter() {
        QFETCH(int, number);
        const CodePage page(number);
        std::set<char32_t> seen;
        std::string all;
        for (int byte = 0; byte < 256; ++byte) {
            const char32_t c = page.CharOf(static_cast<unsigned char>(byte));
            // insert() reports false for a character that an earlier byte already gave, so two
            // bytes sharing one fail here with the byte's number.
            QVERIFY2(seen.insert(c).second, qPrintable(QString::number(byte)));
            QCOMPARE(page.ByteOf(c), static_cast<unsigned char>(byte));
            all.push_back(static_cast<char>(byte));
        }
        // The string starts with byte 0, so a conversion that stopped at a NUL would fail.
        QCOMPARE(page.FromUtf8(page.ToUtf8(all)), all);
    }

    void knownCharacters_data() {
        QTest::addColumn<int>("number");
        QTest::addColumn<int>("byte");
        QTest::addColumn<uint>("character");
        QTest::newRow("1252 euro") << 1252 << 0x80 << 0x20ACu;
        QTest::newRow("1252 undefined keeps its control") << 1252 << 0x81 << 0x81u;
        QTest::newRow("1252 e acute") << 1252 << 0xE9 << 0xE9u;
        QTest::newRow("1251 capital A") << 1251 << 0xC0 << 0x410u;
        QTest::newRow("1254 dotless i") << 1254 << 0xFD << 0x131u;
        QTest::newRow("1250 s caron") << 1250 << 0x9A << 0x161u;
        QTest::newRow("874 ko kai") << 874 << 0xA1 << 0xE01u;
        QTest::newRow("ASCII") << 1256 << int('A') << uint('A');
        QTest::newRow("byte 0") << 1252 << 0 << 0u;
    }
    void knownCharacters() {
        QFETCH(int, number);
        QFETCH(int, byte);
        QFETCH(uint, character);
        QCOMPARE(uint(CodePage(number).CharOf(static_cast<unsigned char>(byte))), character);
    }

    void missingCharactersBecomeQuestionMarks() {
        const CodePage page(1252);
        bool changed = false;
        // Cyrillic "zhe" and a malformed byte are not in 1252; the euro sign is.
        const std::string sane = page.SanitizeUtf8("a\xD0\xB6\xE2\x82\xAC\xFF"
                                                   "b",
                                                   &changed);
        QVERIFY(changed);
        QCOMPARE(sane, std::string("a?\xE2\x82\xAC?b"));
        QCOMPARE(page.FromUtf8("\xD0\xB6\xE2\x82\xAC"), std::string("?\x80"));
        // The flag is still true from the call above, so the check below holds only if this call
        // writes false itself.
        QCOMPARE(page.SanitizeUtf8("plain", &changed), std::string("plain"));
        QVERIFY(!changed);
    }
};

QTEST_APPLESS_MAIN(CodePageTest)
#include "CodePageTest.moc"
