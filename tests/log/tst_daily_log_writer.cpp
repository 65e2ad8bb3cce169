// Keeping the day's log file in step with the log view: after any sequence of
// entries, edits, day changes and outside changes the file holds exactly what a
// whole-file write of the view gives, by appending where only new text came at the
// end and by a rewrite otherwise; writes run on a worker thread.

#include "log/daily_log_writer.h"
#include "log/log_file.h"
#include "log/log_view.h"
#include "platform/error.h"

#include "file_bytes.h"
#include "file_size_limit.h"

#include <QDir>
#include <QFile>
#include <QMutex>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

using namespace larkspan;
using larkspan::test::ReadFile;
using larkspan::test::WriteFile;
using WriteKind = TDailyLogWriter::WriteKind;

namespace {

const QDate kToday(2024, 6, 1);

// What the whole-file write of the view's lines puts on disk.
QByteArray WholeFileBytes(const TLogView& view) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("reference.txt"));
    SaveDailyLogFile(path, view.Lines());
    return ReadFile(path);
}

// "\r" and "\n" written out in a table cell become the characters.
QString Unescaped(QString text) {
    return text.replace(QLatin1String("\\r"), QLatin1String("\r"))
        .replace(QLatin1String("\\n"), QLatin1String("\n"));
}

} // namespace

class TestDailyLogWriter : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void fileFollowsTheView_data();
    void fileFollowsTheView();
    void failedWriteIsReportedAndTheNextWriteRewrites();
    void laterWriteReplacesAQueuedOne();
    void writesStartedBackToBackEndWithTheLastText();
    void windowKeepsRunningDuringARewrite();
    void destroyingWaitsForTheLastWrite();
    void changesDuringTheCopyOfALargeLogAreWritten_data();
    void changesDuringTheCopyOfALargeLogAreWritten();
    void keptFileIsOnlyAppendedTo_data();
    void keptFileIsOnlyAppendedTo();
    void keptFileTakesNoEditsOfWrittenText();
    void keptFileCatchesUpAfterAFailedAppend();
    void keptFileThatWentAwayIsWrittenAsAnyOther();

private:
    QString Folder() const { return dir_->filePath(QStringLiteral("logs")); }

    std::unique_ptr<QTemporaryDir> dir_;
    std::unique_ptr<TLogView> view_;
    std::unique_ptr<TDailyLogWriter> writer_;
};

void TestDailyLogWriter::init() {
    dir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(dir_->isValid());
    QVERIFY(QDir().mkdir(Folder()));
    view_ = std::make_unique<TLogView>();
    view_->show();
    writer_ = std::make_unique<TDailyLogWriter>(*view_);
}

void TestDailyLogWriter::cleanup() {
    writer_.reset();
    view_.reset();
    dir_.reset();
}

void TestDailyLogWriter::fileFollowsTheView_data() {
    // Steps on the view: "P:" a prompt, "A:" an answer, "R:" raw text pasted at the
    // end, "I:" text typed at the start, "B" Backspace at the end, "U" undo,
    // "L:" lines given to the view (| between).
    // Steps on the file: "next day" (writes go to the next date's file), "outside:"
    // another program replaces today's file with these bytes, "touched" it sets the
    // file's time, "removed" it deletes the file.
    // "append" / "rewrite": a write, which must take that way; after every write the
    // file must hold exactly the whole-file bytes of the view.
    QTest::addColumn<QStringList>("steps");
    QTest::newRow("first write rewrites, then entries append")
        << QStringList{"P:Hello", "A:Hi there", "rewrite", "P:Again", "A:Two\nlines",
                       "append",  "P:Third",    "A:x",     "append"};
    QTest::newRow("a write without changes appends nothing")
        << QStringList{"A:a", "rewrite", "append", "append"};
    QTest::newRow("non-ASCII text")
        << QStringList{"P:Caf\u00e9", "rewrite", "A:\u20ac \U0001F600 \u2028 line", "append"};
    QTest::newRow("typing at the end after a write")
        << QStringList{"A:a", "rewrite", "R:typed", "B", "append", "P:b", "append"};
    QTest::newRow("an edit inside the written text")
        << QStringList{"A:a", "rewrite", "I:edited ", "P:b", "rewrite", "A:c", "append"};
    QTest::newRow("Backspace into the written text")
        << QStringList{"P:a", "rewrite", "B", "rewrite", "P:b", "append"};
    QTest::newRow("undo of a written entry")
        << QStringList{"P:a", "A:b", "rewrite", "U", "rewrite", "A:c", "append"};
    QTest::newRow("lines given to the view")
        << QStringList{"A:a", "rewrite", "L:> old||old answer|", "rewrite", "A:b", "append"};
    QTest::newRow("lone CR then LF across two writes")
        << QStringList{"R:a\\r", "rewrite", "R:\\nb", "append", "R:\\r", "append", "R:c", "append"};
    // "X:" raw bytes put into the editor as they are, not as text.
    QTest::newRow("bytes that are not UTF-8")
        << QStringList{"A:a", "rewrite", "X:\\xff\\xfe", "rewrite", "A:b", "append"};
    QTest::newRow("a character split over two writes") << QStringList{
        "A:a", "rewrite", "X:\\xc3", "rewrite", "X:\\xa9", "rewrite", "A:b", "append"};
    QTest::newRow("U+FEFF first and inside") << QStringList{
        "X:\\xef\\xbb\\xbf", "R:a", "rewrite", "X:\\xef\\xbb\\xbf", "append", "A:b", "append"};
    QTest::newRow("U+FEFF first, after an empty file")
        << QStringList{"rewrite", "X:\\xef\\xbb\\xbf", "R:a", "rewrite", "A:b", "append"};
    QTest::newRow("CR LF and lone LF pasted")
        << QStringList{"A:a", "rewrite", "R:x\\r\\ny\\nz\\r", "append"};
    QTest::newRow("next day: whole log into the new file")
        << QStringList{"A:a", "rewrite", "next day", "A:b", "rewrite", "A:c", "append"};
    QTest::newRow("file replaced by another program") << QStringList{
        "A:a", "rewrite", "outside:someone else's text", "A:b", "rewrite", "A:c", "append"};
    QTest::newRow("file touched by another program")
        << QStringList{"A:a", "rewrite", "touched", "A:b", "rewrite"};
    QTest::newRow("file removed by another program")
        << QStringList{"A:a", "rewrite", "removed", "A:b", "rewrite", "A:c", "append"};
    QTest::newRow("empty view") << QStringList{"rewrite", "append", "P:a", "append"};
}

void TestDailyLogWriter::fileFollowsTheView() {
    QFETCH(QStringList, steps);
    QDate date = kToday;
    for (const QString& step : steps) {
        const QString path = DailyLogPath(Folder(), date);
        const QString arg = step.section(u':', 1);
        if (step == QLatin1String("append") || step == QLatin1String("rewrite")) {
            writer_->Save(Folder(), date);
            QCOMPARE(writer_->LastWriteKind(), step == QLatin1String("append")
                                                   ? std::optional(WriteKind::Append)
                                                   : std::optional(WriteKind::Rewrite));
            QCOMPARE(ReadFile(path), WholeFileBytes(*view_));
        } else if (step.startsWith(QLatin1String("P:"))) {
            view_->LogPrompt(arg);
        } else if (step.startsWith(QLatin1String("A:"))) {
            view_->LogAppendAnswer(arg);
        } else if (step.startsWith(QLatin1String("R:"))) {
            view_->append(Unescaped(arg));
        } else if (step.startsWith(QLatin1String("X:"))) {
            const QByteArray bytes = QByteArray::fromHex(arg.toLatin1().replace("\\x", ""));
            view_->SendScintilla(QsciScintillaBase::SCI_APPENDTEXT,
                                 static_cast<unsigned long>(bytes.size()), bytes.constData());
        } else if (step.startsWith(QLatin1String("I:"))) {
            view_->insertAt(arg, 0, 0);
        } else if (step == QLatin1String("B")) {
            view_->setCursorPosition(view_->lines() - 1, view_->lineLength(view_->lines() - 1));
            QTest::keyClick(view_.get(), Qt::Key_Backspace);
        } else if (step == QLatin1String("U")) {
            view_->undo();
        } else if (step.startsWith(QLatin1String("L:"))) {
            view_->SetLines(arg.split(u'|'));
        } else if (step == QLatin1String("next day")) {
            date = date.addDays(1);
        } else if (step.startsWith(QLatin1String("outside:"))) {
            WriteFile(path, arg.toUtf8());
        } else if (step == QLatin1String("touched")) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::ReadWrite));
            QVERIFY(file.setFileTime(QDateTime::currentDateTime().addSecs(-3600),
                                     QFileDevice::FileModificationTime));
        } else if (step == QLatin1String("removed")) {
            QVERIFY(QFile::remove(path));
        } else {
            QFAIL(qPrintable("unknown step " + step));
        }
    }
    // The day before stays as it was written when the date moved on.
    if (date != kToday)
        QVERIFY(QFile::exists(DailyLogPath(Folder(), kToday)));
}

void TestDailyLogWriter::failedWriteIsReportedAndTheNextWriteRewrites() {
    view_->LogAppendAnswer(QStringLiteral("a"));
    writer_->Save(Folder(), kToday);
    QVERIFY(QDir(Folder()).removeRecursively()); // the folder is gone; it is not created
    view_->LogAppendAnswer(QStringLiteral("b"));
    const QString path = DailyLogPath(Folder(), kToday);
    try {
        writer_->Save(Folder(), kToday);
        QFAIL("the write into a missing folder did not fail");
    } catch (const Error& e) {
        QVERIFY2(
            e.Message().startsWith(
                QStringLiteral("Cannot write file \"%1\".").arg(QDir::toNativeSeparators(path))),
            qPrintable(e.Message()));
    }
    QVERIFY(!QDir(Folder()).exists());
    QCOMPARE(view_->Lines(), (QStringList{"", "a", "", "", "b", ""}));

    QVERIFY(QDir().mkdir(Folder()));
    view_->LogAppendAnswer(QStringLiteral("c"));
    writer_->Save(Folder(), kToday);
    QCOMPARE(writer_->LastWriteKind(), std::optional(WriteKind::Rewrite));
    QCOMPARE(ReadFile(path), WholeFileBytes(*view_));
}

void TestDailyLogWriter::laterWriteReplacesAQueuedOne() {
    // The first write is held until the test lets it go; meanwhile the third write
    // takes the place of the second, which never runs.
    QSemaphore firstBegan;
    QSemaphore firstMayGo;
    QMutex mutex;
    QList<quint64> written;
    QList<quint64> replaced;
    {
        DailyLogWorker worker(
            [&](const DailyLogJob& job) {
                if (job.number == 1) {
                    firstBegan.release();
                    firstMayGo.acquire();
                }
                QMutexLocker lock(&mutex);
                written << job.number;
                return QString();
            },
            [&](const DailyLogJob& job, const QString&, bool wasReplaced) {
                if (wasReplaced) {
                    QMutexLocker lock(&mutex);
                    replaced << job.number;
                }
            });
        for (quint64 number = 1; number <= 3; ++number) {
            DailyLogJob job;
            job.number = number;
            worker.Queue(job);
            // The second is queued only once the first has begun.
            if (number == 1)
                QVERIFY(firstBegan.tryAcquire(1, 10000));
        }
        QCOMPARE(replaced, QList<quint64>{2});
        firstMayGo.release();
    } // the worker ends after the writes that were left
    QCOMPARE(written, (QList<quint64>{1, 3}));
}

void TestDailyLogWriter::writesStartedBackToBackEndWithTheLastText() {
    view_->SetLines(QStringList(20000, QStringLiteral("a line of the log, long enough")));
    writer_->Start(Folder(), kToday);
    view_->LogPrompt(QStringLiteral("second"));
    writer_->Start(Folder(), kToday);
    view_->LogAppendAnswer(QStringLiteral("third"));
    writer_->Start(Folder(), kToday);
    writer_->WaitForWrites();
    QCOMPARE(ReadFile(DailyLogPath(Folder(), kToday)), WholeFileBytes(*view_));
    // The next answer appends to what the last of them wrote.
    view_->LogAppendAnswer(QStringLiteral("fourth"));
    writer_->Save(Folder(), kToday);
    QCOMPARE(writer_->LastWriteKind(), std::optional(WriteKind::Append));
    QCOMPARE(ReadFile(DailyLogPath(Folder(), kToday)), WholeFileBytes(*view_));
}

void TestDailyLogWriter::windowKeepsRunningDuringARewrite() {
    view_->SetLines(QStringList(200000, QStringLiteral("a line of the log, long enough")));
    int ticks = 0;
    QTimer timer;
    connect(&timer, &QTimer::timeout, this, [&] { ++ticks; });
    timer.start(0);
    writer_->Save(Folder(), kToday);
    QVERIFY(ticks > 0);
    QCOMPARE(ReadFile(DailyLogPath(Folder(), kToday)), WholeFileBytes(*view_));
}

void TestDailyLogWriter::destroyingWaitsForTheLastWrite() {
    view_->SetLines(QStringList(100000, QStringLiteral("a line of the log")));
    writer_->Start(Folder(), kToday);
    writer_.reset();
    QCOMPARE(ReadFile(DailyLogPath(Folder(), kToday)), WholeFileBytes(*view_));
}

// Save copies a large log in slices with the window's events between them; what changes
// meanwhile is in the file all the same.
void TestDailyLogWriter::changesDuringTheCopyOfALargeLogAreWritten_data() {
    QTest::addColumn<bool>("sameLength");
    QTest::newRow("an entry appended") << false;
    QTest::newRow("a character changed at the start") << true;
}

void TestDailyLogWriter::changesDuringTheCopyOfALargeLogAreWritten() {
    QFETCH(bool, sameLength);
    view_->SetLines(QStringList(400000, QStringLiteral("a line of the log, long enough")));
    int changes = 0;
    QTimer timer;
    connect(&timer, &QTimer::timeout, this, [&] {
        if (changes++ > 0)
            return;
        if (sameLength) {
            view_->insertAt(QStringLiteral("x"), 0, 0);
            view_->SendScintilla(QsciScintillaBase::SCI_DELETERANGE, 1UL, 1L);
        } else {
            view_->LogAppendAnswer(QStringLiteral("late"));
        }
    });
    timer.start(0);
    writer_->Save(Folder(), kToday);
    QVERIFY(changes > 0);
    QCOMPARE(ReadFile(DailyLogPath(Folder(), kToday)), WholeFileBytes(*view_));
}

// A kept file gets this run's lines after its own, as if it had been loaded before them,
// and is never replaced (its inode stays).
void TestDailyLogWriter::keptFileIsOnlyAppendedTo_data() {
    QTest::addColumn<QByteArray>("old");
    QTest::addColumn<QByteArray>("separator");
    QTest::newRow("ends with CR LF") << QByteArray("> old\r\n\r\nanswer\r\n") << QByteArray("\r\n");
    QTest::newRow("ends inside a line") << QByteArray("> old") << QByteArray("\r\n");
    QTest::newRow("ends with a lone CR") << QByteArray("> old\r") << QByteArray("\n\r\n");
    QTest::newRow("not UTF-8, kept as it is") << QByteArray("caf\xE9\n") << QByteArray("\r\n");
}

void TestDailyLogWriter::keptFileIsOnlyAppendedTo() {
    QFETCH(QByteArray, old);
    QFETCH(QByteArray, separator);
    const QString path = DailyLogPath(Folder(), kToday);
    WriteFile(path, old);
    const quint64 inode = test::InodeOf(path);
    writer_->KeepFile(path);
    for (const QString& answer : {QStringLiteral("one"), QStringLiteral("two\nlines")}) {
        view_->LogPrompt(QStringLiteral("question"));
        view_->LogAppendAnswer(answer);
        writer_->Save(Folder(), kToday);
        QCOMPARE(writer_->LastWriteKind(), std::optional(WriteKind::Append));
        QCOMPARE(ReadFile(path), old + separator + WholeFileBytes(*view_));
        QCOMPARE(test::InodeOf(path), inode);
    }
    // Another day's file is written as usual.
    view_->LogAppendAnswer(QStringLiteral("three"));
    writer_->Save(Folder(), kToday.addDays(1));
    QCOMPARE(ReadFile(DailyLogPath(Folder(), kToday.addDays(1))), WholeFileBytes(*view_));
}

void TestDailyLogWriter::keptFileTakesNoEditsOfWrittenText() {
    const QString path = DailyLogPath(Folder(), kToday);
    WriteFile(path, "old\r\n");
    writer_->KeepFile(path);
    view_->LogAppendAnswer(QStringLiteral("a"));
    writer_->Save(Folder(), kToday);
    const QByteArray written = ReadFile(path);
    view_->insertAt(QStringLiteral("edited "), 0, 0);
    const QByteArray beforeEntry = WholeFileBytes(*view_);
    view_->LogAppendAnswer(QStringLiteral("b"));
    writer_->Save(Folder(), kToday);
    QCOMPARE(writer_->LastWriteKind(), std::optional(WriteKind::Append));
    QCOMPARE(ReadFile(path), written + WholeFileBytes(*view_).mid(beforeEntry.size()));
}

void TestDailyLogWriter::keptFileCatchesUpAfterAFailedAppend() {
    const QString path = DailyLogPath(Folder(), kToday);
    const QByteArray old("old\r\n");
    WriteFile(path, old);
    writer_->KeepFile(path);
    view_->LogAppendAnswer(QStringLiteral("a"));
    {
        const test::FileSizeLimit limit(old.size() + 2);
        QVERIFY(limit.IsSet());
        QVERIFY_THROWS_EXCEPTION(Error, writer_->Save(Folder(), kToday));
    }
    QCOMPARE(ReadFile(path), old);
    view_->LogAppendAnswer(QStringLiteral("b"));
    writer_->Save(Folder(), kToday);
    QCOMPARE(ReadFile(path), old + "\r\n" + WholeFileBytes(*view_));
}

void TestDailyLogWriter::keptFileThatWentAwayIsWrittenAsAnyOther() {
    const QString path = DailyLogPath(Folder(), kToday);
    WriteFile(path, "old\r\n");
    writer_->KeepFile(path);
    QVERIFY(QFile::remove(path));
    view_->LogAppendAnswer(QStringLiteral("a"));
    writer_->Save(Folder(), kToday);
    QCOMPARE(ReadFile(path), WholeFileBytes(*view_));
}

QTEST_MAIN(TestDailyLogWriter)
#include "tst_daily_log_writer.moc"
