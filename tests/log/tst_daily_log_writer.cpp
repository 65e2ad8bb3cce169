// Keeping the day's log file in step with the log view: after any sequence of
// entries, edits, day changes and outside changes the file holds exactly what a
// whole-file write of the view gives, by appending where only new text came at the
// end and by a rewrite otherwise; writes run on a worker thread.

#include "log/daily_log_writer.h"
#include "log/log_file.h"
#include "log/log_view.h"
#include "platform/error.h"

#include "file_bytes.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

using namespace larkspan;
using larkspan::test::ReadFile;
using larkspan::test::WriteFile;
using WriteKind = TDailyLogWriter::WriteKind;

namespace {

const QDate kToday(2024, 6, 1);

// What the whole-file write of the view gives.
QByteArray WholeFileBytes(const TLogView& view) {
    return JoinLogLines(view.Lines()).toUtf8();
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
    void windowKeepsRunningDuringARewrite();
    void destroyingWaitsForTheLastWrite();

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
    // A large log keeps the worker busy with the first write while two more are
    // started; the third takes the place of the second, which never runs.
    view_->SetLines(QStringList(200000, QStringLiteral("a line of the log, long enough")));
    writer_->Start(Folder(), kToday);
    view_->LogPrompt(QStringLiteral("second"));
    writer_->Start(Folder(), kToday);
    view_->LogAppendAnswer(QStringLiteral("third"));
    writer_->Start(Folder(), kToday);
    writer_->WaitForWrites();
    QCOMPARE(writer_->WritesCarriedOut(), 2);
    QCOMPARE(writer_->LastWriteKind(), std::optional(WriteKind::Rewrite));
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

QTEST_MAIN(TestDailyLogWriter)
#include "tst_daily_log_writer.moc"
