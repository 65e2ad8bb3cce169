// Decoding of text that may not be UTF-8: byte-order marks, the UTF-8 check and the
// system's code page, where no byte is lost.

#include "platform/text_decoding.h"

#include <QTest>

#include <clocale>

using namespace larkspan;

// The decodeText rows depend on the locale set in initTestCase, while the codePages rows name
// their character set and do not.
class TextDecodingTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void decodeText_data();
    void decodeText();
    void codePages_data();
    void codePages();
    void utf8ContentKeepsLeadingFeff();
};

void TextDecodingTest::initTestCase() {
    // A UTF-8 locale: text that is not UTF-8 then falls back to Windows-1252.
    QVERIFY(std::setlocale(LC_ALL, "C.UTF-8") != nullptr);
    // The expected texts below rely on this fallback. If the check fails, Qt Test skips the tests
    // instead of reporting many wrong texts.
    QCOMPARE(SystemCodePage(), QByteArray("windows-1252"));
}

void TextDecodingTest::decodeText_data() {
    // text: DecodeText; defaultText: DecodeDefault, which takes UTF-8 only with a
    // byte-order mark.
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("defaultText");
    // The bytes C3 A9 are one letter in UTF-8 but two characters in Windows-1252, so without a
    // mark the two functions differ here.
    QTest::newRow("UTF-8") << QByteArray("caf\xC3\xA9") << QStringLiteral("café")
                           << QStringLiteral("cafÃ©");
    QTest::newRow("UTF-8 byte-order mark skipped")
        << QByteArray("\xEF\xBB\xBF"
                      "caf\xC3\xA9")
        << QStringLiteral("café") << QStringLiteral("café");
    // E9 begins a three-byte sequence in UTF-8, but a space follows. The whole text is then read
    // as Windows-1252, where 80, 93 and 94 are the euro sign and the curly quotes.
    QTest::newRow("Windows-1252 when not UTF-8")
        << QByteArray("caf\xE9 \x80 \x93x\x94") << QStringLiteral("café € “x”")
        << QStringLiteral("café € “x”");
    // Windows-1252 assigns no character to the first five bytes, so each becomes the code point of
    // the same number.
    QTest::newRow("bytes undefined in Windows-1252 kept")
        << QByteArray("\x81\x8D\x8F\x90\x9D\xE9")
        << QStringLiteral("\u0081\u008D\u008F\u0090\u009Dé")
        << QStringLiteral("\u0081\u008D\u008F\u0090\u009Dé");
    QTest::newRow("UTF-8 cut short is not UTF-8")
        << QByteArray("abc\xC3") << QStringLiteral("abcÃ") << QStringLiteral("abcÃ");
    // The pattern would give U+D800, half of a surrogate pair, which UTF-8 forbids; its three
    // bytes become three characters.
    QTest::newRow("encoded surrogate is not UTF-8")
        << QByteArray("\xED\xA0\x80") << QStringLiteral("í\u00A0€") << QStringLiteral("í\u00A0€");
    // C0 AF would spell the slash in two bytes although one is enough.
    QTest::newRow("overlong form is not UTF-8")
        << QByteArray("\xC0\xAF") << QStringLiteral("À¯") << QStringLiteral("À¯");
    // The length is given because the text contains zero bytes, at which the one-argument
    // constructor would stop.
    QTest::newRow("UTF-16 LE with byte-order mark")
        << QByteArray("\xFF\xFEh\0i\0\xE9\0", 8) << QStringLiteral("hié") << QStringLiteral("hié");
    QTest::newRow("UTF-16 BE with byte-order mark")
        << QByteArray("\xFE\xFF\0h\0i\x20\xAC", 8) << QStringLiteral("hi€")
        << QStringLiteral("hi€");
    // The mark is dropped although the rest fails the UTF-8 check; E9 then decodes as
    // Windows-1252.
    QTest::newRow("UTF-8 mark, then bytes that are not UTF-8, all kept")
        << QByteArray("\xEF\xBB\xBF"
                      "caf\xE9")
        << QStringLiteral("café") << QStringLiteral("café");
    // One mark is removed, and a second one is content.
    QTest::newRow("U+FEFF after the UTF-8 mark is text")
        << QByteArray("\xEF\xBB\xBF\xEF\xBB\xBF"
                      "a")
        << QStringLiteral("\uFEFFa") << QStringLiteral("\uFEFFa");
    QTest::newRow("U+FEFF after the UTF-16 mark is text")
        << QByteArray("\xFF\xFE\xFF\xFE"
                      "a\0",
                      6)
        << QStringLiteral("\uFEFFa") << QStringLiteral("\uFEFFa");
    // After the mark, 00 61 forms "a" and E9 has no partner, so it becomes U+00E9 instead of being
    // dropped.
    QTest::newRow("UTF-16 with an odd last byte keeps it")
        << QByteArray("\xFE\xFF\0a\xE9", 5) << QStringLiteral("a\u00E9")
        << QStringLiteral("a\u00E9");
    QTest::newRow("empty") << QByteArray() << QString() << QString();
}

void TextDecodingTest::decodeText() {
    QFETCH(QByteArray, bytes);
    QFETCH(QString, text);
    QFETCH(QString, defaultText);
    QCOMPARE(DecodeText(bytes), text);
    QCOMPARE(DecodeDefault(bytes), defaultText);
}

void TextDecodingTest::codePages_data() {
    QTest::addColumn<QByteArray>("charset");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("text");
    // A UTF-8 locale maps to Windows-1252 here, so E9 80 gives two characters.
    QTest::newRow("UTF-8 locale") << QByteArray("UTF-8") << QByteArray("\xE9\x80")
                                  << QStringLiteral("é€");
    QTest::newRow("C locale (ASCII)")
        << QByteArray("ANSI_X3.4-1968") << QByteArray("\xE9") << QStringLiteral("é");
    QTest::newRow("Greek locale") << QByteArray("ISO-8859-7") << QByteArray("\xE1\xE2")
                                  << QStringLiteral("αβ");
    // A4 A2 is one character in EUC-JP, while FF cannot start one and is kept as U+00FF.
    QTest::newRow("Japanese locale, bad sequence kept")
        << QByteArray("EUC-JP") << QByteArray("\xA4\xA2\xFF") << QStringLiteral("あ\u00FF");
    // An unrecognised name still yields a usable code page, in which E9 is the same letter as in
    // Windows-1252.
    QTest::newRow("unknown character set")
        << QByteArray("no-such-charset") << QByteArray("\xE9") << QStringLiteral("é");
}

void TextDecodingTest::codePages() {
    QFETCH(QByteArray, charset);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, text);
    QCOMPARE(DecodeCodePage(bytes, CodePageForLocaleCharset(charset)), text);
}

// Unlike DecodeText, Utf8Content keeps the mark as U+FEFF and does not fall back to a code page:
// the invalid FF becomes U+FFFD.
void TextDecodingTest::utf8ContentKeepsLeadingFeff() {
    QCOMPARE(Utf8Content(QByteArray("\xEF\xBB\xBF"
                                    "Hello")),
             QStringLiteral("\uFEFFHello"));
    QCOMPARE(Utf8Content(QByteArray("a\xFF"
                                    "b")),
             QStringLiteral("a\uFFFDb"));
}

// Decoding needs no windows, so the tests run without a GUI application.
QTEST_GUILESS_MAIN(TextDecodingTest)
#include "tst_text_decoding.moc"
