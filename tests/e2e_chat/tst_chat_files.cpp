// The chat's files in the real main window, offscreen, against the stand-in prediction
// service over HTTPS: the daily log files, the File menu commands, the Enter key, and
// the demo.

#include "app/main_window.h"
#include "chat_window_fixture.h"
#include "file_bytes.h"
#include "log/log_file.h"
#include "log/log_view.h"
#include "modes/box_text.h"
#include "modes/poll_state.h"
#include "modes/shown_text.h"
#include "written_bytes.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QScopeGuard>
#include <QTabWidget>
#include <QTextBlock>
#include <QTimer>
#include <QToolButton>
#include <QWindow>

#include <memory>

#include <sys/file.h>

using namespace larkspan;
using namespace larkspan::test;
using namespace larkspan::standin;

class ChatFilesTest : public ChatWindowFixture {
    Q_OBJECT

private slots:
    // --- Conversation log files ----------------------------------------------------

    void dailyLogAtStart_data() {
        QTest::addColumn<QString>("setting"); // "log folder", "empty", "probe file"
        QTest::addColumn<QByteArray>("todaysFile");
        QTest::addColumn<bool>("saveLogs");
        QTest::addColumn<QStringList>("lines");

        QTest::newRow("option off: nothing loaded")
            << QStringLiteral("empty") << QByteArray("> Old\r\n") << false << QStringList();
        QTest::newRow("folder not writable: off, nothing loaded")
            << QStringLiteral("probe file") << QByteArray("> Old\r\n") << false << QStringList();
        QTest::newRow("on, no file for today")
            << QStringLiteral("log folder") << QByteArray() << true << QStringList();
        QTest::newRow("on, UTF-8 with byte-order mark")
            << QStringLiteral("log folder")
            << QByteArray("\xEF\xBB\xBF> Caf\xC3\xA9\r\n\r\nOui\r\n") << true
            << QStringList{QStringLiteral("> Caf\u00e9"), QString(), QStringLiteral("Oui"),
                           QString()};
        QTest::newRow("on, code page bytes that are not UTF-8")
            << QStringLiteral("log folder") << QByteArray("> Caf\xE9\n\nna\xEFve") << true
            << QStringList{QStringLiteral("> Caf\u00e9"), QString(), QStringLiteral("na\u00efve")};
    }

    void dailyLogAtStart() {
        QFETCH(QString, setting);
        QFETCH(QByteArray, todaysFile);
        QFETCH(bool, saveLogs);
        QFETCH(QStringList, lines);
        if (setting != QLatin1String("empty"))
            UseLogFolder();
        if (setting == QLatin1String("probe file"))
            WriteFile(QDir(logDir_->path()).filePath(QStringLiteral("chk.tmp")), QByteArray());
        if (!todaysFile.isEmpty())
            WriteFile(QDir(logDir_->path()).filePath(TodaysFileName()), todaysFile);

        auto form = MakeForm();

        QCOMPARE(form->saveLogsItem->isChecked(), saveLogs);
        QCOMPARE(form->chatPage->logView->Lines(), lines);
        QCOMPARE(desktop_->messages.Count(), 0);
        // The setting keeps its value even when the folder cannot be used.
        QCOMPARE(
            SettingsValue(dataDir_->path(), QStringLiteral("LogDirectory")).value_or(QString()),
            setting == QLatin1String("empty") ? QString() : logDir_->path());
    }

    // A day's log above kLargeDailyLogBytes is loaded only after a Yes. On No nothing is
    // loaded or said, and the file is not replaced by this session's entries.
    void largeDailyLogAsksFirst_data() {
        QTest::addColumn<bool>("load");
        QTest::newRow("Yes: loaded") << true;
        QTest::newRow("No: nothing loaded, the file kept") << false;
    }

    void largeDailyLogAsksFirst() {
        QFETCH(bool, load);
        UseLogFolder();
        const QString path = QDir(logDir_->path()).filePath(TodaysFileName());
        // Lines of 1 MiB: just above the limit, quick to write and to read.
        const QByteArray line = QByteArray(1024 * 1024 - 2, 'x') + "\r\n";
        const int lineCount = int(kLargeDailyLogBytes / line.size()) + 1;
        const qint64 size = qint64(lineCount) * line.size();
        {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            for (int i = 0; i < lineCount; ++i)
                QCOMPARE(file.write(line), line.size());
        }
        const auto seen = AnswerNextBox(load ? QMessageBox::Yes : QMessageBox::No);

        auto form = MakeForm();

        QVERIFY(seen->answered);
        QCOMPARE(seen->caption, QStringLiteral("Confirmation"));
        QVERIFY2(seen->text.contains(path) && seen->text.contains(QStringLiteral("51.0 MB")),
                 qPrintable(seen->text));
        QCOMPARE(form->saveLogsItem->isChecked(), load);
        const QStringList lines = form->chatPage->logView->Lines();
        // The file's last line break gives an empty last line.
        QCOMPARE(lines.size(), load ? lineCount + 1 : 0);
        if (load)
            QCOMPARE(lines.first(), QString::fromLatin1(line.chopped(2)));
        QCOMPARE(desktop_->messages.Count(), 0);
        if (load)
            return;
        form->chatPage->promptBox->setPlainText(QStringLiteral("Hi"));
        QTest::mouseClick(form->chatPage->sendButton, Qt::LeftButton);
        WaitUntilPollingEnds(*form);
        QCOMPARE(QFileInfo(path).size(), size);
        QCOMPARE(SettingsValue(dataDir_->path(), QStringLiteral("LogDirectory")),
                 std::optional<QString>(logDir_->path()));

        // Switched on again, the option appends this run's entries to the file: it is not
        // replaced, and holds what it would had it been loaded.
        const quint64 inode = InodeOf(path);
        OnNextModal<QFileDialog>(
            [&](QFileDialog* chooser) { ConfirmName(chooser, logDir_->path()); });
        form->saveLogsItem->trigger();
        QVERIFY(form->saveLogsItem->isChecked());
        form->chatPage->promptBox->setPlainText(QStringLiteral("Again"));
        QTest::mouseClick(form->chatPage->sendButton, Qt::LeftButton);
        WaitUntilPollingEnds(*form);
        QCOMPARE(desktop_->messages.Count(), 0);
        QCOMPARE(InodeOf(path), inode);
        const QByteArray added("\r\n> Hi\r\n\r\nHello\r\n\r\n> Again\r\n\r\nHello\r\n");
        QCOMPARE(QFileInfo(path).size(), size + added.size());
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly) && file.seek(size - line.size()));
        QCOMPARE(file.readAll(), line + added);
    }

    // An answer into a day's log loaded at start is appended to the file: the file keeps
    // its inode, grows by the entry's bytes, and the program writes about as much.
    void answerIsAppendedToTheLoadedDayLog() {
        UseLogFolder();
        const QString path = QDir(logDir_->path()).filePath(TodaysFileName());
        QByteArray log;
        for (int i = 0; log.size() < 4 * 1024 * 1024; ++i)
            log += "> Question " + QByteArray::number(i) + "\r\n\r\nAnswer caf\xC3\xA9\r\n";
        WriteFile(path, log);
        auto form = MakeForm();
        QCOMPARE(form->chatPage->logView->Lines().size(), log.count('\n') + 1);
        const quint64 inode = InodeOf(path);
        const qint64 writtenBefore = BytesWrittenByThisProcess();

        form->chatPage->promptBox->setPlainText(QStringLiteral("Hi"));
        QTest::mouseClick(form->chatPage->sendButton, Qt::LeftButton);
        WaitUntilPollingEnds(*form);

        QCOMPARE(desktop_->messages.Count(), 0);
        QCOMPARE(InodeOf(path), inode);
        const QByteArray entry("\r\n> Hi\r\n\r\nHello\r\n");
        QCOMPARE(ReadAll(path), log + entry);
        const qint64 written = BytesWrittenByThisProcess() - writtenBefore;
        QVERIFY2(written >= 0 && written < log.size() / 8, qPrintable(QString::number(written)));
    }

    // Temporary files of a save that a copy of the program left when it was ended are
    // removed at start; a running copy's (locked) and other programs' files stay.
    void staleSaveFilesAreRemovedAtStart() {
        UseLogFolder();
        const QDir folder(logDir_->path());
        const QString stale = folder.filePath(TodaysFileName() + ".larkspan-save-Ab12Cd");
        const QString held = folder.filePath(TodaysFileName() + ".larkspan-save-Ef34Gh");
        const QString other = folder.filePath(TodaysFileName() + ".backup");
        for (const QString& path : {stale, held, other})
            WriteFile(path, "> part of a log\r\n");
        QFile heldFile(held);
        QVERIFY(heldFile.open(QIODevice::ReadOnly));
        QCOMPARE(::flock(heldFile.handle(), LOCK_EX | LOCK_NB), 0);

        auto form = MakeForm();

        QVERIFY(form->saveLogsItem->isChecked());
        QVERIFY(!QFile::exists(stale));
        QVERIFY(QFile::exists(held));
        QVERIFY(QFile::exists(other));
    }

    void saveLogsOptionChoosesAFolder() {
        auto form = MakeForm();
        QVERIFY(form->saveLogsItem->isEnabled());
        QVERIFY(!form->saveLogsItem->isChecked());

        // Cancelled: nothing changes.
        OnNextModal<QFileDialog>([](QFileDialog* chooser) { chooser->reject(); });
        form->saveLogsItem->trigger();
        QVERIFY(!form->saveLogsItem->isChecked());
        QCOMPARE(SettingsValue(dataDir_->path(), QStringLiteral("LogDirectory")), std::nullopt);

        OnNextModal<QFileDialog>([&](QFileDialog* chooser) {
            QCOMPARE(chooser->windowTitle(), QStringLiteral("Select folder:"));
            QCOMPARE(chooser->labelText(QFileDialog::Accept), QStringLiteral("Select"));
            ConfirmName(chooser, logDir_->path());
        });
        form->saveLogsItem->trigger();
        QVERIFY(form->saveLogsItem->isChecked());
        QCOMPARE(SettingsValue(dataDir_->path(), QStringLiteral("LogDirectory")),
                 std::optional<QString>(logDir_->path()));
        // Switching on writes no file yet.
        QCOMPARE(QDir(logDir_->path()).entryList(QDir::Files), QStringList());

        // A hand-edited log is written as it stands at the next answer.
        form->chatPage->logView->SetLines({QStringLiteral("edited by hand")});
        form->chatPage->promptBox->setPlainText(QStringLiteral("Hi"));
        QTest::mouseClick(form->chatPage->sendButton, Qt::LeftButton);
        WaitUntilPollingEnds(*form);
        QCOMPARE(ReadAll(QDir(logDir_->path()).filePath(TodaysFileName())),
                 QByteArray("edited by hand\r\n> Hi\r\n\r\nHello\r\n"));

        // Off again: the setting is emptied.
        form->saveLogsItem->trigger();
        QVERIFY(!form->saveLogsItem->isChecked());
        QCOMPARE(SettingsValue(dataDir_->path(), QStringLiteral("LogDirectory")),
                 std::optional<QString>(QString()));

        // The chooser opens where the last folder was chosen in this run.
        OnNextModal<QFileDialog>([&](QFileDialog* chooser) {
            QCOMPARE(chooser->directory().absolutePath(), QDir(logDir_->path()).absolutePath());
            chooser->reject();
        });
        form->saveLogsItem->trigger();
        QVERIFY(!form->saveLogsItem->isChecked());

        // The next start is off too.
        form.reset();
        auto next = MakeForm();
        QVERIFY(!next->saveLogsItem->isChecked());
        QCOMPARE(next->chatPage->logView->Lines(), QStringList());
    }

    void unwritableLogFolderIsReportedAndTheAnswerStaysInTheLog() {
        UseLogFolder();
        auto form = MakeForm();
        QVERIFY(form->saveLogsItem->isChecked());
        logDir_->remove(); // the folder is gone; it is not created again

        QTest::mouseClick(form->chatPage->sendButton, Qt::LeftButton);
        WaitUntilPollingEnds(*form);

        QCOMPARE(form->chatPage->logView->Lines(),
                 QStringList(
                     {QStringLiteral("> Hello"), QString(), QStringLiteral("Hello"), QString()}));
        QCOMPARE(desktop_->messages.Count(), 1);
        QCOMPARE(desktop_->messages.Last().icon, MessageDisplay::Icon::Error);
        QCOMPARE(desktop_->sound.count, 0); // the completion ended with the error
        QVERIFY(!QDir(logDir_->path()).exists());
    }

    // --- File menu and the Enter key -----------------------------------------------

    void enterKey_data() {
        QTest::addColumn<bool>("option");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<bool>("sends");
        QTest::newRow("option on: Enter sends") << true << int(Qt::NoModifier) << true;
        QTest::newRow("option on: Shift+Enter sends") << true << int(Qt::ShiftModifier) << true;
        QTest::newRow("option off: Enter starts a line") << false << int(Qt::NoModifier) << false;
    }

    void enterKey() {
        QFETCH(bool, option);
        QFETCH(int, modifiers);
        QFETCH(bool, sends);
        auto form = MakeForm();
        QVERIFY(form->enterSendsItem->isChecked()); // on when nothing is stored
        if (!option)
            form->enterSendsItem->trigger();
        QCOMPARE(form->enterSendsItem->isChecked(), option);
        form->chatPage->promptBox->setFocus();
        form->chatPage->promptBox->moveCursor(QTextCursor::End);

        QTest::keyClick(form->chatPage->promptBox, Qt::Key_Return,
                        Qt::KeyboardModifiers(modifiers));

        QCOMPARE(CreateRequests(server_).size(), sends ? 1 : 0);
        QCOMPARE(BoxText(form->chatPage->promptBox),
                 sends ? QStringLiteral("Hello") : QStringLiteral("Hello\r\n"));
        QCOMPARE(form->chatPage->logView->Lines(),
                 sends ? QStringList{QStringLiteral("> Hello")} : QStringList());
    }

    void enterKeyOptionIsStored() {
        auto form = MakeForm();
        form->enterSendsItem->trigger();
        QCOMPARE(SettingsValue(dataDir_->path(), QStringLiteral("EnterKeyClicksSendButton")),
                 std::optional<QString>(QStringLiteral("OFF")));
        form.reset();
        form = MakeForm();
        QVERIFY(!form->enterSendsItem->isChecked());
        form->enterSendsItem->trigger();
        QVERIFY(form->enterSendsItem->isChecked());
        QCOMPARE(SettingsValue(dataDir_->path(), QStringLiteral("EnterKeyClicksSendButton")),
                 std::optional<QString>(QStringLiteral("ON")));
    }

    void saveWritesAnswerOnChatPageAndLogElsewhere_data() {
        QTest::addColumn<QString>("page"); // a button to click first, or a tab
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QByteArray>("written");
        const QByteArray log("> Question\r\n\r\nAnswer \xE2\x82\xAC\r\n");
        QTest::newRow("Chat page: the answer box")
            << QStringLiteral("Chat") << QStringLiteral("two\nlines \u20ac")
            << QByteArray("two\r\nlines \xE2\x82\xAC");
        QTest::newRow("Chat page with an empty answer")
            << QStringLiteral("Chat") << QString() << QByteArray();
        QTest::newRow("Conversation Log page: the log")
            << QStringLiteral("Conversation Log") << QStringLiteral("answer") << log;
        QTest::newRow("image mode: the log, not a picture")
            << QStringLiteral("Image") << QStringLiteral("answer") << log;
    }

    void saveWritesAnswerOnChatPageAndLogElsewhere() {
        QFETCH(QString, page);
        QFETCH(QString, answer);
        QFETCH(QByteArray, written);
        auto form = MakeForm();
        form->chatPage->answerBox->setPlainText(answer);
        form->chatPage->logView->SetLines(
            {QStringLiteral("> Question"), QString(), QStringLiteral("Answer \u20ac"), QString()});
        if (page == QLatin1String("Image"))
            QTest::mouseClick(form->imageModeButton, Qt::LeftButton);
        else if (page == QLatin1String("Conversation Log"))
            form->pageStack->setCurrentWidget(form->chatPage->logTab);

        const QString target = QDir(dataDir_->path()).filePath(QStringLiteral("saved"));
        OnNextModal<QFileDialog>([&](QFileDialog* dialog) {
            QCOMPARE(dialog->acceptMode(), QFileDialog::AcceptSave);
            QCOMPARE(dialog->defaultSuffix(), QStringLiteral("txt"));
            ConfirmName(dialog, target);
        });
        QTest::keyClick(form.get(), Qt::Key_S, Qt::ControlModifier);

        QCOMPARE(ReadAll(target + QStringLiteral(".txt")), written);
        QVERIFY(QFile::exists(target + QStringLiteral(".txt")));
        QCOMPARE(desktop_->messages.Count(), 0);
    }

    // An answer of more than the box shows, on one line: the box shows its beginning in
    // pieces it can lay out, and a last line says it was shortened; the log, the day's
    // log file and Save take it whole, exactly as it came. The log's entry goes in a
    // slice at a time, with the window's events between the slices.
    void answerLongerThanTheBoxShowsIsKeptWhole() {
        const QString line = QStringLiteral("lorem ipsum \u00e9 dolor ").repeated(64000);
        QVERIFY(line.size() > kMaxShownTextSize);
        const auto restore = qScopeGuard([this] {
            server_.SetChatTokens({QStringLiteral("Hel"), QStringLiteral("lo")});
        });
        server_.SetChatTokens({line.left(700001), line.mid(700001)});
        UseLogFolder();
        auto form = MakeForm();
        int turns = 0;
        QTimer turn;
        turn.setInterval(0);
        connect(&turn, &QTimer::timeout, [&turns] { ++turns; });
        turn.start();
        QList<int> turnOfEachChange;
        QObject listening;
        connect(form->chatPage->logView, &QsciScintilla::textChanged, &listening,
                [&turns, &turnOfEachChange] { turnOfEachChange << turns; });

        QTest::mouseClick(form->chatPage->sendButton, Qt::LeftButton);
        WaitUntilPollingEnds(*form);

        QTRY_COMPARE_WITH_TIMEOUT(BoxText(form->chatPage->answerBox),
                                  BoxTextOf(ShownText(line)), kWaitMs);
        QVERIFY(BoxText(form->chatPage->answerBox).endsWith(QStringLiteral("\r\n") + kShortenedNote));
        for (QTextBlock block = form->chatPage->answerBox->document()->begin(); block.isValid();
             block = block.next())
            QVERIFY(block.length() - 1 <= kShownPieceSize);
        QCOMPARE(form->chatPage->AnswerText(), line);
        QCOMPARE(form->chatPage->logView->Lines(),
                 QStringList({QStringLiteral("> Hello"), QString(), line, QString()}));
        // The prompt, then the answer's entry in slices, events run between them.
        QVERIFY2(turnOfEachChange.size() >= 3, qPrintable(QString::number(turnOfEachChange.size())));
        QVERIFY(turnOfEachChange.last() > turnOfEachChange.at(1));
        QCOMPARE(ReadAll(QDir(logDir_->path()).filePath(TodaysFileName())),
                 QByteArray("> Hello\r\n\r\n") + line.toUtf8() + QByteArray("\r\n"));

        // Ctrl+S as the user types it, into the window (the prompt box has the focus after
        // SEND). Input that comes while the window still finishes the poll's handler waits
        // for it and then arrives: the save may come a few turns later.
        QCOMPARE(QApplication::focusWidget(), form->chatPage->promptBox);
        const QString target = QDir(dataDir_->path()).filePath(QStringLiteral("answer"));
        OnNextModal<QFileDialog>([&](QFileDialog* dialog) { ConfirmName(dialog, target); });
        QTest::keyClick(form->windowHandle(), Qt::Key_S, Qt::ControlModifier);
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(target + QStringLiteral(".txt")), kWaitMs);
        QCOMPARE(ReadAll(target + QStringLiteral(".txt")), line.toUtf8());
        QCOMPARE(desktop_->messages.Count(), 0);
    }

    void loadFillsThePromptBox_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("shown");
        QTest::newRow("UTF-8 with byte-order mark") << QByteArray("\xEF\xBB\xBFH\xC3\xA9llo\nworld")
                                                    << QStringLiteral("H\u00e9llo\r\nworld");
        QTest::newRow("code page bytes that are not UTF-8")
            << QByteArray("caf\xE9\r\nna\xEFve") << QStringLiteral("caf\u00e9\r\nna\u00efve");
        QTest::newRow("lone CR line ends") << QByteArray("a\rb\r") << QStringLiteral("a\r\nb\r\n");
    }

    void loadFillsThePromptBox() {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, shown);
        const QString path = QDir(dataDir_->path()).filePath(QStringLiteral("prompt.txt"));
        WriteFile(path, bytes);
        auto form = MakeForm();
        OnNextModal<QFileDialog>([&](QFileDialog* dialog) {
            QCOMPARE(dialog->acceptMode(), QFileDialog::AcceptOpen);
            ConfirmName(dialog, path);
        });
        QTest::keyClick(form.get(), Qt::Key_O, Qt::ControlModifier);
        QCOMPARE(BoxText(form->chatPage->promptBox), shown);
        QCOMPARE(desktop_->messages.Count(), 0);
    }

    void loadOfAMissingFileIsReported() {
        auto form = MakeForm();
        OnNextModal<QFileDialog>([&](QFileDialog* dialog) {
            ConfirmName(dialog, QDir(dataDir_->path()).filePath(QStringLiteral("missing.txt")));
        });
        form->loadItem->trigger();
        QCOMPARE(desktop_->messages.Count(), 1);
        QCOMPARE(desktop_->messages.Last().icon, MessageDisplay::Icon::Error);
        QCOMPARE(BoxText(form->chatPage->promptBox), QStringLiteral("Hello"));
    }

    void newSessionEmptiesOnlyTheAnswer() {
        auto form = MakeForm();
        form->chatPage->answerBox->setPlainText(QStringLiteral("an answer"));
        form->chatPage->logView->SetLines({QStringLiteral("> Hello")});
        QTest::mouseClick(form->audioModeButton, Qt::LeftButton); // from any mode
        QTest::keyClick(form.get(), Qt::Key_N, Qt::ControlModifier);
        QCOMPARE(BoxText(form->chatPage->answerBox), QString());
        QCOMPARE(BoxText(form->chatPage->promptBox), QStringLiteral("Hello"));
        QCOMPARE(form->chatPage->logView->Lines(), QStringList{QStringLiteral("> Hello")});
    }

    // --- Demo ------------------------------------------------------------------------

    void demoSaysSoAndHasItsOwnToken() {
        qputenv("LARKSPAN_DEMO", "1");
        const auto demoEnds = qScopeGuard([] { qunsetenv("LARKSPAN_DEMO"); });
        store_.token_.reset();
        auto form = MakeForm();
        // The demo token comes with the store's answer, asked for once the window is drawn.
        QTRY_VERIFY(!form->apiPanel->tokenField->text().isEmpty());
        QVERIFY2(form->windowTitle().endsWith(QStringLiteral(" (demo)")),
                 qPrintable(form->windowTitle()));
        QLabel* note = form->demoNote;
        QVERIFY(note && note->isVisible());
        QVERIFY(!form->apiPanel->tokenField->text().isEmpty());
        // The made-up token serves this run only: it never reaches the secret store,
        // so a later ordinary start does not find it.
        QVERIFY(!store_.token_.has_value());
    }
};

QTEST_MAIN(ChatFilesTest)
#include "tst_chat_files.moc"
