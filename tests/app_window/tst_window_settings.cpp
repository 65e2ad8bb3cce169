// The main window's settings, created for real and driven offscreen: the API settings
// panel and its fields, the picture size boxes, the token in the secret store, and a
// settings file that cannot be written.

#include "app/main_window.h"
#include "client_folder_fixture.h"
#include "platform/build_settings.h"
#include "user_actions.h"

#include <QPlainTextEdit>

using namespace larkspan;
using namespace larkspan::test;

// Drives the settings controls as a user would and checks each result twice, in the control and in
// the settings file under ClientFolder(). Most tests are pairs: a slot ending in _data supplies
// rows, and its partner fetches them by column name. MakeForm builds the window on the fixture's
// store_, desktop_ and client folder, so a test prepares the store or the file before calling it.
// A second MakeForm in the same test stands for the next start and shows what was remembered.
class WindowSettingsTest : public ClientFolderFixture {
    Q_OBJECT

private slots:
    void apiSettingsItemTogglesThePanel() {
        {
            auto form = MakeForm();
            ShowActive(*form);
            QVERIFY(!form->apiSettingsItem->isChecked());
            form->apiSettingsItem->trigger();
            QVERIFY(form->apiSettingsItem->isChecked());
            QVERIFY(form->apiPanel->isVisible());
            form->apiSettingsItem->trigger();
            QVERIFY(!form->apiSettingsItem->isChecked());
            QVERIFY(!form->apiPanel->isVisible());
            // The panel is left open when this window goes, so the next one proves that the open
            // state is not carried over.
            form->apiSettingsItem->trigger();
            QVERIFY(form->apiPanel->isVisible());
        }
        auto next = MakeForm();
        QVERIFY(!next->apiSettingsItem->isChecked());
        // isHidden is asked because this window is never shown: isVisible would be false for any
        // of its children, whether the panel was closed or not.
        QVERIFY(next->apiPanel->isHidden());
    }

    // The words are three quarters of the tokens, rounded up: 16384 gives 12288, and 1001 gives
    // 750.75, shown as 751. Numbers outside the range go to the nearer end, but -1, an empty box
    // and letters go to the maximum.
    void maxTokensBoxRepairsOnLeaving_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("left");
        QTest::addColumn<QString>("words");

        QTest::newRow("20000 to the maximum") << "20000"
                                              << "16384"
                                              << "12288 words";
        QTest::newRow("0 to the minimum") << "0"
                                          << "1"
                                          << "1 words";
        QTest::newRow("-5 to the minimum") << "-5"
                                           << "1"
                                           << "1 words";
        QTest::newRow("empty to the maximum") << ""
                                              << "16384"
                                              << "12288 words";
        QTest::newRow("-1 to the maximum") << "-1"
                                           << "16384"
                                           << "12288 words";
        QTest::newRow("letters to the maximum") << "lots"
                                                << "16384"
                                                << "12288 words";
        // Tells rounding up from rounding to the nearest: 3 tokens make 2.25 words, which must
        // show as 3, not 2.
        QTest::newRow("3 stays") << "3"
                                 << "3"
                                 << "3 words";
        QTest::newRow("1001 stays") << "1001"
                                    << "1001"
                                    << "751 words";
        QTest::newRow("2 stays") << "2"
                                 << "2"
                                 << "2 words";
    }

    void maxTokensBoxRepairsOnLeaving() {
        QFETCH(QString, typed);
        QFETCH(QString, left);
        QFETCH(QString, words);
        auto form = MakeForm();
        ShowActive(*form);
        form->apiSettingsItem->trigger();

        TypeInto(form->apiPanel->maxTokensBox->lineEdit(), typed);
        // While the box has the focus its text is exactly what was typed.
        QCOMPARE(form->apiPanel->maxTokensBox->text(), typed);
        // Losing the focus is what starts the repair; the temperature field only serves as
        // somewhere for the focus to go.
        form->apiPanel->temperatureField->setFocus();

        QTRY_COMPARE(form->apiPanel->maxTokensBox->text(), left);
        QCOMPARE(form->apiPanel->wordsLabel->text(), words);
        // The file must hold the repaired number and not the typed text, so 20000 is stored as
        // 16384.
        QVERIFY(SettingsValue(ClientFolder(), QStringLiteral("Tokens")) == left);
    }

    void maxTokensBoxWhileTyping() {
        auto form = MakeForm();
        ShowActive(*form);
        form->apiSettingsItem->trigger();

        TypeInto(form->apiPanel->maxTokensBox->lineEdit(), QStringLiteral("x"));
        // While the box still has the focus, letters count as 1 in both the label and the file.
        // Only leaving the box turns them into the maximum, as the "letters" row above shows.
        QCOMPARE(form->apiPanel->wordsLabel->text(), QStringLiteral("1 words"));
        QVERIFY(SettingsValue(ClientFolder(), QStringLiteral("Tokens")) == QStringLiteral("1"));

        // The arrows step by one and stay in the range.
        form->apiPanel->maxTokensBox->SetValue(16383);
        // From 16383 the first click reaches 16384 and the second must change nothing.
        QTest::mouseClick(form->apiPanel->maxTokensBox->upButton(), Qt::LeftButton);
        QTest::mouseClick(form->apiPanel->maxTokensBox->upButton(), Qt::LeftButton);
        QCOMPARE(form->apiPanel->maxTokensBox->text(), QStringLiteral("16384"));
        QCOMPARE(form->apiPanel->wordsLabel->text(), QStringLiteral("12288 words"));
        form->apiPanel->maxTokensBox->SetValue(2);
        // From 2 the first click reaches 1 and the second must stay there, not step down to 0.
        QTest::mouseClick(form->apiPanel->maxTokensBox->downButton(), Qt::LeftButton);
        QTest::mouseClick(form->apiPanel->maxTokensBox->downButton(), Qt::LeftButton);
        QCOMPARE(form->apiPanel->maxTokensBox->text(), QStringLiteral("1"));
        QVERIFY(SettingsValue(ClientFolder(), QStringLiteral("Tokens")) == QStringLiteral("1"));
    }

    void imageSizeBoxes_data() {
        QTest::addColumn<QString>("box");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("left");
        QTest::addColumn<QString>("stored");

        // An empty box counts as 1 and keeps its (empty) text.
        QTest::newRow("width emptied") << "widthBox"
                                       << ""
                                       << ""
                                       << "1";
        QTest::newRow("height 0") << "heightBox"
                                  << "0"
                                  << "1"
                                  << "1";
        // One more than the largest size, 999999999, so this row tests the very edge of the range.
        QTest::newRow("width above the range") << "widthBox"
                                               << "1000000000"
                                               << "999999999"
                                               << "999999999";
        // These 24 digits do not fit a 64-bit integer. The row shows that such a number is still
        // taken as too large, and neither wraps round nor counts as no number.
        QTest::newRow("height far above the range") << "heightBox"
                                                    << "123456789012345678901234"
                                                    << "999999999"
                                                    << "999999999";
        QTest::newRow("height negative") << "heightBox"
                                         << "-3"
                                         << "1"
                                         << "1";
        QTest::newRow("width 640") << "widthBox"
                                   << "640"
                                   << "640"
                                   << "640";
    }

    void imageSizeBoxes() {
        QFETCH(QString, box);
        QFETCH(QString, typed);
        QFETCH(QString, left);
        QFETCH(QString, stored);
        // Any name other than widthBox maps to ImageHeight, so a row for a third box would need
        // its own case here.
        const QString key = box == QLatin1String("widthBox") ? QStringLiteral("ImageWidth")
                                                             : QStringLiteral("ImageHeight");
        auto form = MakeForm();
        ShowActive(*form);
        // The size boxes belong to the image page, which must be in view before one of them can
        // take the focus.
        QTest::mouseClick(form->imageModeButton, Qt::LeftButton);
        // The cast gives null when the name does not lead to a WholeNumberBox, and the next line
        // dereferences it, so the names in the rows must match the controls.
        auto* sizeBox = qobject_cast<WholeNumberBox*>(Control(*form, box));

        TypeInto(sizeBox->lineEdit(), typed);
        QCOMPARE(sizeBox->text(), typed);
        // Pressing SEND takes the focus from the box.
        QTest::mouseClick(form->imagePage->sendButton, Qt::LeftButton);

        QTRY_COMPARE(sizeBox->text(), left);
        // The file is compared with its own column because it can differ from the box: an emptied
        // width stays empty on screen but is stored as 1.
        QVERIFY2(SettingsValue(ClientFolder(), key) == stored,
                 qPrintable(SettingsValue(ClientFolder(), key).value_or("<missing>")));
    }

    void wholeNumbers_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("isNumber");
        QTest::addColumn<qint64>("value");

        QTest::newRow("plain") << "42" << true << qint64(42);
        QTest::newRow("signs") << "-7" << true << qint64(-7);
        QTest::newRow("plus") << "+7" << true << qint64(7);
        QTest::newRow("blanks around") << " 12 " << true << qint64(12);
        // A number too long for 64 bits still counts as a number and is read as 10^18, which lies
        // below the qint64 limit of about 9.2 * 10^18.
        QTest::newRow("huge saturates")
            << "99999999999999999999999" << true << qint64(1'000'000'000'000'000'000LL);
        // In this row and those after it the value is only a filler, since the test compares it
        // only when a number is expected.
        QTest::newRow("empty") << "" << false << qint64(0);
        QTest::newRow("sign alone") << "-" << false << qint64(0);
        QTest::newRow("decimal point") << "1.5" << false << qint64(0);
        QTest::newRow("blank inside") << "1 5" << false << qint64(0);
        // Unicode classes these characters as digits, and QChar::isDigit accepts them, so the
        // reader has to limit itself to 0 to 9.
        QTest::newRow("non-ASCII digits")
            << QString::fromUtf8("\u0661\u0662") << false << qint64(0);
    }

    void wholeNumbers() {
        QFETCH(QString, text);
        QFETCH(bool, isNumber);
        QFETCH(qint64, value);
        const std::optional<qint64> read = WholeNumberBox::ReadWholeNumber(text);
        // Compared first, because dereferencing an empty optional is undefined; the value is read
        // only in rows that expect a number.
        QCOMPARE(read.has_value(), isNumber);
        if (isNumber)
            QCOMPARE(*read, value);
    }

    void modelFieldsStoreWhatTheUserChooses_data() {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("typed"); // empty: choose the second entry instead
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("expected");

        // A chat preset is stored as a full address. It is put together from ReplicateApiBase()
        // here, so the row follows that base when it changes.
        QTest::newRow("second chat preset")
            << "chatModelField"
            << ""
            << "ChatModel" << ReplicateApiBase() + "/v1/models/meta/meta-llama-3-70b/predictions";
        QTest::newRow("typed chat model version")
            << "chatModelField"
            << "5a6809ca6288247d06daf6365557e5e429063f32a21146b2a807c682652136b8"
            << "ChatModel"
            << "5a6809ca6288247d06daf6365557e5e429063f32a21146b2a807c682652136b8";
        QTest::newRow("second image model")
            << "imageModelField"
            << ""
            << "ImageModel"
            << "1bfb924045802467cf8869d96b231a12e6aa994abfe37e337c63a4e49a8c6c41";
        // The text matches no preset and has no special form, which shows that typed models are
        // stored just as they are.
        QTest::newRow("typed image model") << "imageModelField"
                                           << "my-own-version"
                                           << "ImageModel"
                                           << "my-own-version";
    }

    void modelFieldsStoreWhatTheUserChooses() {
        QFETCH(QString, field);
        QFETCH(QString, typed);
        QFETCH(QString, key);
        QFETCH(QString, expected);
        {
            auto form = MakeForm();
            ShowActive(*form);
            form->apiSettingsItem->trigger();
            auto* combo = qobject_cast<QComboBox*>(Control(*form, field));
            // The program setting the text is not the user's choice.
            combo->setEditText(QStringLiteral("set-by-program"));
            // Nothing may be stored yet: if text set by the program were saved, merely filling the
            // field would turn a default into a user's choice.
            QVERIFY(!SettingsValue(ClientFolder(), key));

            if (typed.isEmpty()) {
                combo->setFocus();
                // setEditText changed the text but not the current index, so Down moves from the
                // first entry to the second, the one the row expects.
                QTest::keyClick(combo, Qt::Key_Down);
            } else {
                TypeInto(combo->lineEdit(), typed);
            }
            QCOMPARE(combo->currentText(), expected);
            QVERIFY2(SettingsValue(ClientFolder(), key) == expected,
                     qPrintable(SettingsValue(ClientFolder(), key).value_or("<missing>")));
        }
        // The first window is gone by now, so this one can know the choice only from the settings
        // file.
        auto next = MakeForm();
        QCOMPARE(ControlValue(*next, field), expected);
    }

    void tokenComesFromTheStoreAndGoesBackToIt() {
        // Set before MakeForm, because the window asks the store for the token once it is running.
        store_.token_ = QStringLiteral("r8_test_token");
        WriteSettingsFile(ClientFolder(), {QStringLiteral("[Settings]")});
        auto form = MakeForm();

        // The store is asked from the event loop, after the window is up.
        QTRY_COMPARE(form->apiPanel->tokenField->text(), QStringLiteral("r8_test_token"));
        // Showing a token that came from the store must not write it back.
        QCOMPARE(store_.writes, QStringList());
        ShowActive(*form);
        form->apiSettingsItem->trigger();
        TypeInto(form->apiPanel->tokenField, QStringLiteral("r8_test_other"));
        QCOMPARE(store_.token_, std::optional<QString>(QStringLiteral("r8_test_other")));
        TypeInto(form->apiPanel->tokenField, QString());
        // Clearing the field removes the token altogether: the optional is empty, and does not
        // hold an empty string.
        QVERIFY(!store_.token_);
        QCOMPARE(desktop_->messages.Count(), 0);
        // Both tokens used here begin with r8_test, so one search covers the stored one and the
        // typed one.
        QCOMPARE(FilesContaining({ClientFolder()}, "r8_test"), QStringList());
        QVERIFY(!SettingsValue(ClientFolder(), QStringLiteral("Key")));
    }

    void emptyAnswerBoxSaysWhereTheKeyGoes_data() {
        QTest::addColumn<QString>("stored"); // the token in the store; empty: none
        QTest::newRow("first start") << "";
        QTest::newRow("key stored") << "r8_test_token";
    }

    void emptyAnswerBoxSaysWhereTheKeyGoes() {
        QFETCH(QString, stored);
        // For a first start token_ is left unset, which is not the same as a stored empty string.
        if (!stored.isEmpty())
            store_.token_ = stored;
        auto form = MakeForm();
        ShowActive(*form);
        // Waits for the store to be asked. With no token the field is empty from the beginning, so
        // the comparison below would pass before the answer had come.
        QTRY_COMPARE(store_.calls, 1);
        QTRY_COMPARE(form->apiPanel->tokenField->text(), stored);
        const QString hint = QStringLiteral("No API key yet: View \u2192 API Settings\u2026");
        QPlainTextEdit* answer = form->chatPage->answerBox;
        QCOMPARE(answer->placeholderText(), stored.isEmpty() ? hint : QString());
        // The hint goes once a key is typed in, and comes back when it is cleared.
        form->apiSettingsItem->trigger();
        TypeInto(form->apiPanel->tokenField, QStringLiteral("r8_typed"));
        QCOMPARE(answer->placeholderText(), QString());
        TypeInto(form->apiPanel->tokenField, QString());
        QCOMPARE(answer->placeholderText(), hint);
        // The menu and the panel's field are named as the hint names them.
        QCOMPARE(form->apiSettingsItem->text(), QStringLiteral("API Settings"));
        // The panel has several labels and their order does not matter; it is enough that one of
        // them has this caption.
        bool labelled = false;
        for (const QLabel* label : form->apiPanel->findChildren<QLabel*>())
            labelled = labelled || label->text() == QStringLiteral("API Key:");
        QVERIFY(labelled);
    }

    void unavailableStoreIsToldOnce() {
        // The store must be down before the window is made, so that the very first read fails.
        store_.available = false;
        WriteSettingsFile(ClientFolder(),
                          {QStringLiteral("[Settings]"), QStringLiteral("Key=r8_test_token_old")});
        auto form = MakeForm();

        // The store is asked from the event loop, and the failure told after that, so
        // the settings are already on disk by then.
        QCOMPARE(desktop_->messages.Count(), 0);
        QVERIFY(SettingsLines(ClientFolder()).contains(QStringLiteral("Temperature=0.1")));
        // The old file's token still reaches the field although the store cannot take it over, so
        // the user can go on working in this session.
        QTRY_COMPARE(form->apiPanel->tokenField->text(), QStringLiteral("r8_test_token_old"));
        QTRY_COMPARE(desktop_->messages.Count(), 1);
        const RecordedMessage told = desktop_->messages.Last();
        QCOMPARE(told.icon, MessageDisplay::Icon::Warning);
        QVERIFY2(told.text.contains(QStringLiteral("cannot be remembered")), qPrintable(told.text));
        // The warning must not show any part of the token; the prefix r8_test would give it away.
        QVERIFY(!told.text.contains(QStringLiteral("r8_test")));

        ShowActive(*form);
        form->apiSettingsItem->trigger();
        TypeInto(form->apiPanel->tokenField, QStringLiteral("r8_test_new"));
        QCOMPARE(form->apiPanel->tokenField->text(), QStringLiteral("r8_test_new"));
        // Typing makes the store fail again, yet the count stays at 1, so the user is not warned
        // at each key.
        QCOMPARE(desktop_->messages.Count(), 1);
        // The typed token went nowhere but the field.
        QVERIFY(
            !SettingsLines(ClientFolder()).join(QString()).contains(QStringLiteral("r8_test_new")));
    }

    void settingsWriteFailureIsReportedOnce() {
        auto form = MakeForm();
        ShowActive(*form);
        form->apiSettingsItem->trigger();
        // The data folder disappears and a file takes its name: no write can succeed.
        QVERIFY(clientDir_->remove());
        // A plain file under the folder's own name also keeps the folder from being created again,
        // so the writes go on failing.
        QFile blocker(ClientFolder());
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();

        // Two different settings are changed, each causing writes that fail, so a single message
        // shows that the report is not repeated for each write or each field.
        TypeInto(form->apiPanel->temperatureField, QStringLiteral("0.3"));
        TypeInto(form->apiPanel->maxTokensBox->lineEdit(), QStringLiteral("77"));

        QCOMPARE(desktop_->messages.Count(), 1);
        QCOMPARE(desktop_->messages.Last().icon, MessageDisplay::Icon::Error);
        // The settings object keeps the new values in memory though the disk refused them, so they
        // stay in force while the window lives.
        QCOMPARE(form->settingsFile.ReadString(kSettingsSection, QStringLiteral("Temperature"), {}),
                 QStringLiteral("0.3"));
        QCOMPARE(form->settingsFile.ReadInteger(kSettingsSection, QStringLiteral("Tokens"), 0), 77);
        // The test made this file itself, outside the control of clientDir_, so it also takes it
        // away.
        QVERIFY(QFile::remove(ClientFolder()));
    }
};

// The class with Q_OBJECT is declared in a .cpp, so the moc output has to be included after it;
// without that its meta-object would not be defined and the slots could not be run.
QTEST_MAIN(WindowSettingsTest)
#include "tst_window_settings.moc"
