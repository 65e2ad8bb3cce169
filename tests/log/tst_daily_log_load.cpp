// Loading a day's log file into the log view in pieces: the view shows what loading the
// file's lines shows, and a file that holds exactly the daily layout of that text is
// reported so, so that the next answer can be appended to it.

#include "log/daily_log_load.h"
#include "log/log_file.h"
#include "log/log_view.h"
#include "platform/error.h"

#include "file_bytes.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

using namespace larkspan;
using larkspan::test::WriteFile;

namespace {

QByteArray TextOf(const TLogView& view) {
    return view.Utf8Bytes(0, view.length());
}

// One byte per character, so lengths are exact offsets: after Filler(piece - 1) the next byte is
// the last of the first piece and the one after it opens the second.
QByteArray Filler(qint64 bytes) {
    return QByteArray(bytes, 'x');
}

} // namespace

// Both tests take their expected result from the plain way of reading the file, LoadLogText() or
// ReadTextFile(), and require the loading in pieces to agree with it.
class TestDailyLogLoad : public QObject {
    Q_OBJECT

private slots:
    // `holdsViewText` is true when writing the view's text in the daily layout would give back the
    // same bytes. A file may thus be shown correctly and still be false, as with LF line breaks,
    // which the layout writes as CR LF.
    void loadsWhatTheLinesShow_data() {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<bool>("holdsViewText");
        const qint64 piece = kDailyLogLoadPieceBytes;
        QTest::newRow("CR LF layout") << QByteArray("> a\r\n\r\nb\r\n") << true;
        QTest::newRow("empty file") << QByteArray() << true;
        QTest::newRow("no line break at the end") << QByteArray("> a\r\n\r\nb") << true;
        QTest::newRow("non-ASCII")
            << QByteArray("caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80\r\n") << true;
        QTest::newRow("LF line breaks") << QByteArray("a\nb\n") << false;
        QTest::newRow("lone CR inside") << QByteArray("a\rb") << false;
        QTest::newRow("lone CR at the end") << QByteArray("a\r") << false;
        // The mark is not part of the text shown, so the file has three bytes more than the layout
        // would write.
        QTest::newRow("byte-order mark") << QByteArray("\xEF\xBB\xBF"
                                                       "a\r\n")
                                         << false;
        QTest::newRow("two byte-order marks: one is text") << QByteArray("\xEF\xBB\xBF\xEF\xBB\xBF"
                                                                         "a")
                                                           << false;
        QTest::newRow("U+2028 breaks a line") << QByteArray("a\xE2\x80\xA8"
                                                            "b")
                                              << false;
        QTest::newRow("code page bytes") << QByteArray("caf\xE9\r\nna\xEFve") << false;
        QTest::newRow("cut off in a character") << QByteArray("a\xC3") << false;
        // CR ends the first piece and LF opens the second; taken separately they would make two
        // line breaks.
        QTest::newRow("CR LF across two pieces") << Filler(piece - 1) + "\r\ny" << true;
        // C3 and A9 land in different pieces, so the first half has to be held over and not judged
        // invalid.
        QTest::newRow("a character across two pieces") << Filler(piece - 1) + "\xC3\xA9" << true;
        QTest::newRow("U+2028 across two pieces") << Filler(piece - 1) + "\xE2\x80\xA8" << false;
        QTest::newRow("lone CR at a piece's end") << Filler(piece - 1) + "\ry" << false;
        // The bad byte comes after a full piece of valid text, and the view must still equal what
        // reading the whole file at once gives.
        QTest::newRow("not UTF-8 after the first piece") << Filler(piece + 10) + "\xFF" << false;
    }

    void loadsWhatTheLinesShow() {
        QFETCH(QByteArray, file);
        QFETCH(bool, holdsViewText);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("2024-06-01.txt"));
        WriteFile(path, file);
        TLogView expected;
        expected.SetLines(LoadLogText(path));
        TLogView view;
        // The view starts with text of its own, so a load that added to it instead of replacing it
        // would fail the comparison.
        view.LogPrompt(QStringLiteral("replaced by the file"));

        const DailyLogLoad load = LoadDailyLogFile(path, view);

        QCOMPARE(TextOf(view), TextOf(expected));
        QCOMPARE(load.holdsViewText, holdsViewText);
        if (holdsViewText) {
            // Checks the claim itself: laying out the view's text again must reproduce the file
            // byte for byte.
            QCOMPARE(DailyLogFileBytes(TextOf(view)), file);
            QCOMPARE(load.stamp, DailyLogFileStamp(path));
        }
        // Loading is not an edit that can be undone.
        QVERIFY(!view.isUndoAvailable());
    }

    void unreadableFileIsReportedAsReadTextFileDoes_data() {
        QTest::addColumn<QString>("what");
        QTest::newRow("missing") << QStringLiteral("missing");
        QTest::newRow("a folder") << QStringLiteral("folder");
    }

    void unreadableFileIsReportedAsReadTextFileDoes() {
        QFETCH(QString, what);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("2024-06-01.txt"));
        if (what == QLatin1String("folder"))
            QVERIFY(QDir().mkdir(path));
        QString expected;
        try {
            // The message is taken from a real failure and not written out here, so the test holds
            // whatever the wording is.
            ReadTextFile(path);
        } catch (const Error& e) {
            expected = e.Message();
        }
        // Had ReadTextFile() not thrown, the text would be empty and there would be nothing to
        // compare with.
        QVERIFY(!expected.isEmpty());
        TLogView view;
        view.LogPrompt(QStringLiteral("before"));
        try {
            LoadDailyLogFile(path, view);
            QFAIL("no error");
        } catch (const Error& e) {
            QCOMPARE(e.Message(), expected);
        }
    }
};

QTEST_MAIN(TestDailyLogLoad)
#include "tst_daily_log_load.moc"
