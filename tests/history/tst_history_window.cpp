// The real main window, offscreen, against the stand-in prediction service over HTTPS:
// a chat, a picture and a speech job each end up in history.sqlite with their kind,
// prompt and kept file (the bytes the stand-in served), and Options > "Keep a History"
// turned off records and keeps nothing.

#include "app/history_recording.h"
#include "app/main_window.h"
#include "file_bytes.h"
#include "history_reader.h"
#include "pages/chat_page.h"
#include "pages/image_page.h"
#include "pages/speech_page.h"
#include "history_window_steps.h"

#include <QAction>
#include <QDir>
#include <QPlainTextEdit>
#include <QPushButton>

using namespace larkspan;
using namespace larkspan::test;

class HistoryWindowTest : public QObject, public HistoryWindowFixture {
    Q_OBJECT

private:
    // Clicks a SEND button and waits until the job has completed and succeeded.
    void SendAndSucceed(TAppForm& form, QPlainTextEdit* box, QPushButton* send,
                        const QString& prompt) {
        QVERIFY(!SendAndComplete(form, box, send, prompt).isEmpty());
        QCOMPARE(form.StatusText(), QStringLiteral("Succeeded"));
    }

private slots:
    void initTestCase() { QVERIFY2(StartStandin(server_), qPrintable(server_.LastError())); }

    void init() {
        StartWindowTest();
        QVERIFY(dataDir_->isValid());
    }

    void cleanup() { EndWindowTest(); }

    void jobsEndInTheHistory_data() {
        QTest::addColumn<QString>("page");
        QTest::addColumn<QString>("prompt");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("servedFile"); // empty: a chat, whose answer is kept

        QTest::newRow("chat") << "chat"
                              << "Tell me about otters"
                              << "chat" << QString();
        QTest::newRow("picture, webp") << "image"
                                       << "a fox, as webp please"
                                       << "image"
                                       << "sample.webp";
        QTest::newRow("picture, png") << "image"
                                      << "a heron"
                                      << "image"
                                      << "sample.png";
        QTest::newRow("speech") << "speech"
                                << "Good morning"
                                << "voice clone"
                                << "sample.wav";
    }

    void jobsEndInTheHistory() {
        QFETCH(QString, page);
        QFETCH(QString, prompt);
        QFETCH(QString, kind);
        QFETCH(QString, servedFile);

        auto form = MakeForm();
        QVERIFY(form->keepHistoryItem->isChecked()); // no key: on
        QPlainTextEdit* box = page == "chat"    ? form->chatPage->promptBox
                              : page == "image" ? form->imagePage->promptBox
                                                : form->speechPage->textBox;
        QPushButton* send = page == "chat"    ? form->chatPage->sendButton
                            : page == "image" ? form->imagePage->sendButton
                                              : form->speechPage->sendButton;
        SendAndSucceed(*form, box, send, prompt);
        const QString id = form->Runner().Job().id;
        QVERIFY(!id.isEmpty());

        HistoryReader reader(Data(HistoryStore::kFileName));
        QVERIFY(reader.IsOpen());
        const QVariantMap row = reader.Prediction(id);
        QCOMPARE(row.value("kind").toString(), kind);
        QCOMPARE(row.value("prompt").toString(), prompt);
        QCOMPARE(row.value("status").toString(), QStringLiteral("succeeded"));
        QCOMPARE(row.value("source").toString(), QStringLiteral("client"));
        if (servedFile.isEmpty()) {
            QCOMPARE(row.value("answer").toString(), form->chatPage->answerBox->toPlainText());
            QVERIFY(!row.value("answer").toString().isEmpty());
            QVERIFY(reader.Value(QStringLiteral("SELECT count(*) FROM result_files")).toInt() == 0);
            return;
        }
        const QString kept =
            reader
                .Value(QStringLiteral("SELECT path FROM result_files WHERE prediction_id = ?"), id)
                .toString();
        QVERIFY2(kept.startsWith(QStringLiteral("results/") +
                                 QDate::currentDate().toString(QStringLiteral("yyyy-MM")) + "/" +
                                 id + "-1."),
                 qPrintable(kept));
        QCOMPARE(QFileInfo(kept).suffix(), QFileInfo(servedFile).suffix());
        QCOMPARE(ReadFile(Data(kept)), ReadFile(MediaFixture(servedFile)));
        // The result files of the modes stay where they were.
        QCOMPARE(ReadFile(Data(QStringLiteral("temp.") + QFileInfo(servedFile).suffix())),
                 ReadFile(MediaFixture(servedFile)));
    }

    void keepingTheHistoryOffRecordsNothing() {
        auto form = MakeForm();
        // The history opens once the window has drawn, before a user can reach the menu.
        QTRY_VERIFY(form->History().Store().IsOpened());
        form->keepHistoryItem->trigger(); // as the user unticks it
        QVERIFY(!form->keepHistoryItem->isChecked());
        QCOMPARE(form->settingsFile.ReadString(QStringLiteral("Settings"),
                                               QStringLiteral("KeepHistory"), QString()),
                 QStringLiteral("OFF"));
        SendAndSucceed(*form, form->imagePage->promptBox, form->imagePage->sendButton,
                       QStringLiteral("a heron"));
        HistoryReader reader(Data(HistoryStore::kFileName));
        QCOMPARE(reader.Value(QStringLiteral("SELECT count(*) FROM predictions")).toInt(), 0);
        QVERIFY(!QFileInfo::exists(Data(QStringLiteral("results"))));
        form.reset();

        // The next start keeps it off and does not even create the file of a new folder.
        QVERIFY(QFile::remove(Data(HistoryStore::kFileName)));
        form = MakeForm();
        QVERIFY(!form->keepHistoryItem->isChecked());
        form->History().Store().Flush();
        QVERIFY(!QFileInfo::exists(Data(HistoryStore::kFileName)));
    }
};

QTEST_MAIN(HistoryWindowTest)
#include "tst_history_window.moc"
