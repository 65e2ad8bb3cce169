// The speech player with a real WAV on the null audio sink that the test environment
// starts: open errors, playing to the end, stopping, a new play over a running one.

#include "media_files.h"
#include "modes/result_player.h"
#include "platform/error.h"

#include <QApplication>
#include <QTemporaryDir>
#include <QtTest>

using namespace larkspan;
using namespace larkspan::test;

Q_DECLARE_METATYPE(larkspan::AudioPlayer::Outcome)

namespace {

// Every report a playback gave, in order.
struct Reports {
    QList<AudioPlayer::Outcome> outcomes;
    AudioPlayer::Notification Sink() {
        return [this](AudioPlayer::Outcome outcome) {
            outcomes << outcome;
        };
    }
};

} // namespace

class MediaPlayerTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void openFailsWithThePlayersMessage_data();
    void openFailsWithThePlayersMessage();
    void playsToTheEndOnce();
    void stopReportsAbortedLaterAndOnce();
    void newPlaySupersedesTheRunningOne();
    void closeWithNothingOpenDoesNothing();

private:
    QTemporaryDir dir_;
    QString shortWav_;
    QString longWav_;
};

void MediaPlayerTest::initTestCase() {
    QVERIFY(dir_.isValid());
    shortWav_ = dir_.filePath(QStringLiteral("short.wav"));
    longWav_ = dir_.filePath(QStringLiteral("long.wav"));
    QVERIFY(WriteFile(shortWav_, ToneWav(300)));
    QVERIFY(WriteFile(longWav_, ToneWav(20000)));
}

void MediaPlayerTest::openFailsWithThePlayersMessage_data() {
    QTest::addColumn<QByteArray>("content"); // empty: no file at all
    QTest::newRow("missing file") << QByteArray();
    QTest::newRow("not a sound") << QByteArray("<html>Bad Gateway</html>");
}

void MediaPlayerTest::openFailsWithThePlayersMessage() {
    QFETCH(QByteArray, content);
    const QString path = dir_.filePath(QStringLiteral("broken.wav"));
    QFile::remove(path);
    if (!content.isEmpty())
        QVERIFY(WriteFile(path, content));

    AudioPlayer player;
    player.SetFileName(path);
    QString message;
    try {
        player.Open();
    } catch (const Error& error) {
        message = error.Message();
    }
    QVERIFY2(!message.isEmpty(), "opening a broken file reported nothing");
    QVERIFY(!player.IsOpen());
    QVERIFY(!player.Opening());

    // The same player opens a good file afterwards.
    player.SetFileName(shortWav_);
    player.Open();
    QVERIFY(player.IsOpen());
}

void MediaPlayerTest::playsToTheEndOnce() {
    AudioPlayer player;
    Reports reports;
    player.SetFileName(shortWav_);
    player.Open();
    player.Play(reports.Sink());
    QVERIFY(player.IsPlaying());
    QTRY_COMPARE_WITH_TIMEOUT(reports.outcomes.size(), 1, 30000);
    QCOMPARE(reports.outcomes.first(), AudioPlayer::Outcome::Successful);
    QVERIFY(!player.IsPlaying());
    // Closing after the end reports nothing more, and the file is released.
    player.Close();
    QTest::qWait(300);
    QCOMPARE(reports.outcomes.size(), 1);
    QVERIFY(!player.IsOpen());
}

void MediaPlayerTest::stopReportsAbortedLaterAndOnce() {
    AudioPlayer player;
    Reports reports;
    player.SetFileName(longWav_);
    player.Open();
    player.Play(reports.Sink());
    QTest::qWait(300);
    player.Stop();
    QVERIFY(!player.IsPlaying());
    // Reported from the event loop, not from inside Stop.
    QVERIFY(reports.outcomes.isEmpty());
    QTRY_COMPARE(reports.outcomes.size(), 1);
    QCOMPARE(reports.outcomes.first(), AudioPlayer::Outcome::Aborted);
    player.Stop();
    player.Close();
    QTest::qWait(300);
    QCOMPARE(reports.outcomes.size(), 1);
}

void MediaPlayerTest::newPlaySupersedesTheRunningOne() {
    AudioPlayer player;
    Reports first;
    Reports second;
    player.SetFileName(shortWav_);
    player.Open();
    player.Play(first.Sink());
    player.Play(second.Sink());
    QTRY_COMPARE(first.outcomes.size(), 1);
    QCOMPARE(first.outcomes.first(), AudioPlayer::Outcome::Superseded);
    QTRY_COMPARE_WITH_TIMEOUT(second.outcomes.size(), 1, 30000);
    QCOMPARE(second.outcomes.first(), AudioPlayer::Outcome::Successful);
    QCOMPARE(first.outcomes.size(), 1);
}

void MediaPlayerTest::closeWithNothingOpenDoesNothing() {
    AudioPlayer player;
    player.Close();
    player.Stop();
    QVERIFY(!player.IsOpen());
    // Playing without an open file ends at once as a failure.
    Reports reports;
    player.Play(reports.Sink());
    QTRY_COMPARE(reports.outcomes.size(), 1);
    QCOMPARE(reports.outcomes.first(), AudioPlayer::Outcome::Failed);
}

int main(int argc, char** argv) {
    // The GStreamer backend plays on a null sink (or a fake one) without a display.
    qputenv("QT_MEDIA_BACKEND", "gstreamer");
    QApplication app(argc, argv);
    MediaPlayerTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_media_player.moc"
