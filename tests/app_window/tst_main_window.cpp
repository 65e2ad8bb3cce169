// The main window, created for real and driven offscreen: start-up, the settings it
// writes, the API settings panel, the mode buttons, the menus.

#include "app/app_globals.h"
#include "app/main_window.h"
#include "app/spin_box.h"
#include "platform/build_settings.h"
#include "user_actions.h"
#include "window_fixture.h"

#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPointer>
#include <QStatusBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>
#include <Qsci/qsciscintilla.h>
#include <QtTest>

#include <memory>

using namespace larkspan;
using namespace larkspan::test;

namespace {

// The text a named control shows: the text of a field or box, the current text of a
// drop-down field, "checked" / "unchecked" for a tick item, the caption of a label.
QString ControlValue(const TAppForm& form, const QString& name) {
    QObject* control = form.findChild<QObject*>(name);
    if (auto* edit = qobject_cast<QLineEdit*>(control))
        return edit->text();
    if (auto* box = qobject_cast<WholeNumberBox*>(control))
        return box->text();
    if (auto* combo = qobject_cast<QComboBox*>(control))
        return combo->currentText();
    if (auto* action = qobject_cast<QAction*>(control))
        return action->isChecked() ? QStringLiteral("checked") : QStringLiteral("unchecked");
    if (auto* label = qobject_cast<QLabel*>(control))
        return label->text();
    return QStringLiteral("<no control %1>").arg(name);
}

QStringList VisibleTabs(const QTabWidget* tabs) {
    QStringList shown;
    for (int i = 0; i < tabs->count(); ++i)
        if (tabs->isTabVisible(i))
            shown << tabs->tabText(i);
    return shown;
}

} // namespace

class MainWindowTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<QTemporaryDir> clientDir_;
    std::unique_ptr<RecordingDesktop> desktop_;
    MemoryTokenStore store_;

    QString ClientFolder() const { return clientDir_->path(); }
    std::unique_ptr<TAppForm> MakeForm() {
        return std::make_unique<TAppForm>(store_, ClientFolder());
    }
    // Shows the window and waits until it has the keyboard focus, as after a start.
    void ShowActive(TAppForm& form) {
        form.show();
        QApplication::setActiveWindow(&form);
        QVERIFY(QTest::qWaitForWindowActive(&form));
    }

private slots:
    void initTestCase() {
        // The data folder is chosen by the window in these tests, never given.
        qunsetenv("LARKSPAN_DATA_DIR");
        QApplication::setApplicationDisplayName(QStringLiteral("Larkspan"));
    }

    void init() {
        clientDir_ = std::make_unique<QTemporaryDir>();
        QVERIFY(clientDir_->isValid());
        desktop_ = std::make_unique<RecordingDesktop>();
        store_ = MemoryTokenStore();
    }

    void cleanup() {
        desktop_.reset();
        clientDir_.reset();
    }

    void firstStartWritesSettingsBesideTheProgram() {
        auto form = MakeForm();

        QCOMPARE(desktop_->messages.Messages(), QList<RecordedMessage>());
        QCOMPARE(form->windowTitle(), QStringLiteral("ZORVANE - Larkspan"));
        QCOMPARE(ProductName(), QStringLiteral("Larkspan"));
        QCOMPARE(AppVersion(), QStringLiteral("1.7"));
        QCOMPARE(DataFolder(), ClientFolder() + QLatin1Char('/'));

        const QByteArray bytes = ReadAll(ClientFolder() + QStringLiteral("/settings.ini"));
        QVERIFY2(bytes.startsWith("\xEF\xBB\xBF"), bytes.constData());
        QVERIFY(bytes.contains("\r\n[Settings]\r\n") ||
                bytes.startsWith("\xEF\xBB\xBF[Settings]\r\n"));
        QVERIFY(bytes.contains("\r\nTemperature=0.1\r\n"));
        QCOMPARE(bytes.count('\n'), bytes.count("\r\n"));
        QCOMPARE(ControlValue(*form, QStringLiteral("Edit2")), QStringLiteral("0.1"));
        QCOMPARE(ControlValue(*form, QStringLiteral("Label4")), QStringLiteral("750 Words"));
        // Nothing of the user's per-user folder is touched.
        QVERIFY(!QFile::exists(PerUserSettings()));
    }

    void leftoverProbeSendsSettingsToUserFolder() {
        QFile probe(ClientFolder() + QStringLiteral("/chk.tmp"));
        QVERIFY(probe.open(QIODevice::WriteOnly));
        probe.close();
        QFile::remove(PerUserSettings());

        auto form = MakeForm();

        QCOMPARE(DataFolder(), QFileInfo(PerUserSettings()).absolutePath() + QLatin1Char('/'));
        QVERIFY(SettingsValue(DataFolder(), QStringLiteral("Temperature")) ==
                QStringLiteral("0.1"));
        QVERIFY(!QFile::exists(ClientFolder() + QStringLiteral("/settings.ini")));
        QVERIFY(QFile::exists(ClientFolder() + QStringLiteral("/chk.tmp")));
        QVERIFY(QFile::remove(PerUserSettings()));
    }

    void invalidUtf8SettingsAreReplaced() {
        QFile file(ClientFolder() + QStringLiteral("/settings.ini"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("[Settings]\r\nTemperature=0.\xE9\xFF\r\nTokens=5\r\n");
        file.close();

        auto form = MakeForm();

        QCOMPARE(desktop_->messages.Count(), 0);
        QCOMPARE(ControlValue(*form, QStringLiteral("Edit2")), QStringLiteral("0.1"));
        QCOMPARE(ControlValue(*form, QStringLiteral("SpinEdit1")), QStringLiteral("1000"));
        QCOMPARE(SettingsLines(ClientFolder()),
                 QStringList({QStringLiteral("[Settings]"), QStringLiteral("Temperature=0.1")}));
    }

    void startFillsControlsFromSettings_data() {
        QTest::addColumn<QString>("stored");  // a line of the settings file, or empty
        QTest::addColumn<QString>("control"); // objectName
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QString>("writtenBack"); // "key=value" read from the file, or empty

        QTest::newRow("Enter option missing: ticked") << ""
                                                      << "EnterkeyclicksSendbutton1"
                                                      << "checked"
                                                      << "";
        QTest::newRow("Enter option \"off\": still ticked") << "EnterKeyClicksSendButton=off"
                                                            << "EnterkeyclicksSendbutton1"
                                                            << "checked"
                                                            << "";
        QTest::newRow("Enter option \"OFF\": unticked") << "EnterKeyClicksSendButton=OFF"
                                                        << "EnterkeyclicksSendbutton1"
                                                        << "unchecked"
                                                        << "";
        QTest::newRow("Tokens of letters: 1000") << "Tokens=many"
                                                 << "SpinEdit1"
                                                 << "1000"
                                                 << "";
        QTest::newRow("Tokens 3: label follows") << "Tokens=3"
                                                 << "Label4"
                                                 << "3 words"
                                                 << "Tokens=3";
        QTest::newRow("Tokens out of range: moved to the bound and stored") << "Tokens=20000"
                                                                            << "SpinEdit1"
                                                                            << "16384"
                                                                            << "Tokens=16384";
        QTest::newRow("temperature kept as typed") << "Temperature=warm"
                                                   << "Edit2"
                                                   << "warm"
                                                   << "Temperature=warm";
        QTest::newRow("image width") << "ImageWidth=640"
                                     << "SpinEditWidth"
                                     << "640"
                                     << "";
        QTest::newRow("image height") << "imageheight=480"
                                      << "SpinEditHeight"
                                      << "480"
                                      << "";
        QTest::newRow("image width of letters: 1024") << "ImageWidth=wide"
                                                      << "SpinEditWidth"
                                                      << "1024"
                                                      << "ImageWidth=wide";
        QTest::newRow("chat model empty: first preset")
            << "ChatModel="
            << "ComboBoxChatModel"
            << ReplicateApiBase() + "/v1/models/meta/meta-llama-3-8b/predictions"
            << "";
        QTest::newRow("chat model version id") << "ChatModel=0123abc"
                                               << "ComboBoxChatModel"
                                               << "0123abc"
                                               << "ChatModel=0123abc";
        QTest::newRow("image model") << "ImageModel=feedbeef"
                                     << "ComboBoxImageModel"
                                     << "feedbeef"
                                     << "";
    }

    void startFillsControlsFromSettings() {
        QFETCH(QString, stored);
        QFETCH(QString, control);
        QFETCH(QString, shown);
        QFETCH(QString, writtenBack);
        QStringList lines{QStringLiteral("[Settings]")};
        if (!stored.isEmpty())
            lines << stored;
        WriteSettingsFile(ClientFolder(), lines);

        auto form = MakeForm();

        QCOMPARE(ControlValue(*form, control), shown);
        if (!writtenBack.isEmpty())
            QVERIFY2(SettingsLines(ClientFolder()).contains(writtenBack),
                     qPrintable(SettingsLines(ClientFolder()).join(QLatin1Char('|'))));
        QCOMPARE(desktop_->messages.Count(), 0);
    }

    void startsInChatModeWithTheWholeLayout() {
        auto form = MakeForm();

        QCOMPARE(VisibleTabs(form->PageControl2),
                 QStringList({QStringLiteral("Chat"), QStringLiteral("Conversation Log")}));
        QCOMPARE(form->PageControl2->currentWidget(), form->TabSheetChat);
        QVERIFY(form->PageControl1->isHidden());
        QCOMPARE(form->PageControl1->tabText(0), ServiceDomainName() + " Settings");
        QVERIFY(
            qobject_cast<QsciScintilla*>(form->findChild<QWidget*>(QStringLiteral("SynEdit1"))));
        QCOMPARE(form->ComboBoxChatModel->count(), 4);
        QCOMPARE(form->ComboBox5->count(), 131);
        QCOMPARE(form->ComboBox5->itemText(130), QStringLiteral("zh_speaker_9"));
        QVERIFY(!form->ComboBox5->isEnabled());
        QCOMPARE(form->ComboBox1->currentText(), QStringLiteral("English [en]"));
        QVERIFY(form->Memo4->toPlainText().contains(QChar(0x2014)));
        QVERIFY(form->Button6->isHidden() && form->Button12->isHidden());
        QVERIFY(form->Panel6->isHidden() && form->Panel7->isHidden());
        QCOMPARE(form->TimerReplicate->interval(), 3000);
        QVERIFY(!form->TimerReplicate->isActive());
        QCOMPARE(form->Edit1->echoMode(), QLineEdit::Password);
        QCOMPARE(form->PanelLeft->width(), 86);
        QCOMPARE(form->Button1->size(), QSize(80, 90));
        QCOMPARE(form->Button1->toolTip(), QStringLiteral("Chat"));
        QCOMPARE(form->StatusPanel1->width(), 150);
        form->SetStatusText(QStringLiteral("Processing..."));
        QCOMPARE(form->StatusText(), QStringLiteral("Processing..."));

        // The main menu: entries in order, "-" for a separator, a shortcut after a tab.
        QStringList menus;
        const std::function<void(const QMenu*, const QString&)> describe =
            [&](const QMenu* menu, const QString& path) {
                for (const QAction* action : menu->actions()) {
                    QString entry = action->isSeparator() ? QStringLiteral("-") : action->text();
                    if (!action->shortcut().isEmpty())
                        entry += QLatin1Char('\t') + action->shortcut().toString();
                    menus << path + entry;
                    if (action->menu())
                        describe(action->menu(), path + entry + QStringLiteral(" > "));
                }
            };
        for (const QAction* top : form->menuBar()->actions())
            describe(top->menu(), top->text() + QStringLiteral(": "));
        QCOMPARE(menus,
                 QStringList(
                     {"File: New Session\tCtrl+N", "File: Load...\tCtrl+O", "File: Save...\tCtrl+S",
                      "File: -", "File: Exit\tCtrl+W", "View: API Settings", "Options: Chat",
                      "Options: Chat > Enter Key Clicks Send Button", "Options: Chat > Save Logs",
                      "Options: -", "Options: Reset to Defaults...", "Help: Online Help\tF1",
                      "Help: -", "Help: Update Notifications", "Help: -", "Help: Send &Feedback...",
                      "Help: &About..."}));
        QVERIFY(form->Settings1->isCheckable() && !form->Settings1->isChecked());
        QVERIFY(form->EnterkeyclicksSendbutton1->isCheckable() && form->SaveLogs1->isCheckable());
        // Ticked, and not to be changed until the update check has answered.
        QVERIFY(form->UpdateNotifications1->isChecked());
        QVERIFY(!form->UpdateNotifications1->isEnabled());
    }

    void showingTheWindowFillsThePrompts() {
        auto form = MakeForm();
        ShowActive(*form);

        QCOMPARE(form->Memo1->toPlainText(), QStringLiteral("Hello"));
        QCOMPARE(form->Memo1->textCursor().selectedText(), QStringLiteral("Hello"));
        QCOMPARE(form->Memo3->toPlainText(),
                 QStringLiteral("A teddy bear on a skateboard in Paris"));
        QTRY_COMPARE(QApplication::focusWidget(), form->Memo1);
        // The client area below the menu bar.
        QCOMPARE(form->centralWidget()->width(), 709);
        QCOMPARE(form->centralWidget()->height() + form->StatusBar1->height(), 520);
    }

    void modeButtonsSwitchTabsAndPictures_data() {
        QTest::addColumn<QStringList>("clicks");
        QTest::addColumn<QStringList>("tabs");
        QTest::addColumn<QString>("activePage");
        QTest::addColumn<int>("activeButton"); // 0 chat, 1 image, 2 audio, 3 video

        QTest::newRow("image") << QStringList{"Button2"} << QStringList{"Image", "Edit Image"}
                               << "TabSheetImage" << 1;
        QTest::newRow("audio") << QStringList{"Button13"} << QStringList{"Text To Speech "}
                               << "TabSheetSpeech" << 2;
        QTest::newRow("video") << QStringList{"Button7"} << QStringList{"Video"} << "TabSheetVideo"
                               << 3;
        QTest::newRow("image, then chat")
            << QStringList{"Button2", "Button1"} << QStringList{"Chat", "Conversation Log"}
            << "TabSheetChat" << 0;
        QTest::newRow("video, then audio")
            << QStringList{"Button7", "Button13"} << QStringList{"Text To Speech "}
            << "TabSheetSpeech" << 2;
    }

    void modeButtonsSwitchTabsAndPictures() {
        QFETCH(QStringList, clicks);
        QFETCH(QStringList, tabs);
        QFETCH(QString, activePage);
        QFETCH(int, activeButton);
        auto form = MakeForm();
        ShowActive(*form);

        for (const QString& name : clicks)
            QTest::mouseClick(form->findChild<QToolButton*>(name), Qt::LeftButton);

        QCOMPARE(VisibleTabs(form->PageControl2), tabs);
        QCOMPARE(form->PageControl2->currentWidget()->objectName(), activePage);
        const QToolButton* buttons[] = {form->Button1, form->Button2, form->Button13,
                                        form->Button7};
        QCOMPARE(form->ModeImages.size(), 8);
        for (int i = 0; i < 4; ++i) {
            const QIcon& expected = form->ModeImages.at(2 * i + (i == activeButton ? 0 : 1));
            QVERIFY(!expected.pixmap(48, 48).isNull());
            QCOMPARE(buttons[i]->icon().cacheKey(), expected.cacheKey());
        }
    }

    void apiSettingsItemTogglesThePanel() {
        {
            auto form = MakeForm();
            ShowActive(*form);
            QVERIFY(!form->Settings1->isChecked());
            form->Settings1->trigger();
            QVERIFY(form->Settings1->isChecked());
            QVERIFY(form->PageControl1->isVisible());
            form->Settings1->trigger();
            QVERIFY(!form->Settings1->isChecked());
            QVERIFY(!form->PageControl1->isVisible());
            form->Settings1->trigger();
            QVERIFY(form->PageControl1->isVisible());
        }
        auto next = MakeForm();
        QVERIFY(!next->Settings1->isChecked());
        QVERIFY(next->PageControl1->isHidden());
    }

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
        form->Settings1->trigger();

        TypeInto(form->SpinEdit1->lineEdit(), typed);
        // While the box has the focus its text is exactly what was typed.
        QCOMPARE(form->SpinEdit1->text(), typed);
        form->Edit2->setFocus();

        QTRY_COMPARE(form->SpinEdit1->text(), left);
        QCOMPARE(form->Label4->text(), words);
        QVERIFY(SettingsValue(ClientFolder(), QStringLiteral("Tokens")) == left);
    }

    void maxTokensBoxWhileTyping() {
        auto form = MakeForm();
        ShowActive(*form);
        form->Settings1->trigger();

        TypeInto(form->SpinEdit1->lineEdit(), QStringLiteral("x"));
        QCOMPARE(form->Label4->text(), QStringLiteral("1 words"));
        QVERIFY(SettingsValue(ClientFolder(), QStringLiteral("Tokens")) == QStringLiteral("1"));

        // The arrows step by one and stay in the range.
        form->SpinEdit1->SetValue(16383);
        QTest::mouseClick(form->SpinEdit1->upButton(), Qt::LeftButton);
        QTest::mouseClick(form->SpinEdit1->upButton(), Qt::LeftButton);
        QCOMPARE(form->SpinEdit1->text(), QStringLiteral("16384"));
        QCOMPARE(form->Label4->text(), QStringLiteral("12288 words"));
        form->SpinEdit1->SetValue(2);
        QTest::mouseClick(form->SpinEdit1->downButton(), Qt::LeftButton);
        QTest::mouseClick(form->SpinEdit1->downButton(), Qt::LeftButton);
        QCOMPARE(form->SpinEdit1->text(), QStringLiteral("1"));
        QVERIFY(SettingsValue(ClientFolder(), QStringLiteral("Tokens")) == QStringLiteral("1"));
    }

    void imageSizeBoxes_data() {
        QTest::addColumn<QString>("box");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("left");
        QTest::addColumn<QString>("stored");

        // An empty box counts as 1 and keeps its (empty) text.
        QTest::newRow("width emptied") << "SpinEditWidth"
                                       << ""
                                       << ""
                                       << "1";
        QTest::newRow("height 0") << "SpinEditHeight"
                                  << "0"
                                  << "1"
                                  << "1";
        QTest::newRow("width above the range") << "SpinEditWidth"
                                               << "1000000000"
                                               << "999999999"
                                               << "999999999";
        QTest::newRow("height far above the range") << "SpinEditHeight"
                                                    << "123456789012345678901234"
                                                    << "999999999"
                                                    << "999999999";
        QTest::newRow("height negative") << "SpinEditHeight"
                                         << "-3"
                                         << "1"
                                         << "1";
        QTest::newRow("width 640") << "SpinEditWidth"
                                   << "640"
                                   << "640"
                                   << "640";
    }

    void imageSizeBoxes() {
        QFETCH(QString, box);
        QFETCH(QString, typed);
        QFETCH(QString, left);
        QFETCH(QString, stored);
        const QString key = box == QLatin1String("SpinEditWidth") ? QStringLiteral("ImageWidth")
                                                                  : QStringLiteral("ImageHeight");
        auto form = MakeForm();
        ShowActive(*form);
        QTest::mouseClick(form->Button2, Qt::LeftButton);
        auto* sizeBox = form->findChild<WholeNumberBox*>(box);

        TypeInto(sizeBox->lineEdit(), typed);
        QCOMPARE(sizeBox->text(), typed);
        // Pressing SEND takes the focus from the box.
        QTest::mouseClick(form->Button5, Qt::LeftButton);

        QTRY_COMPARE(sizeBox->text(), left);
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
        QTest::newRow("huge saturates")
            << "99999999999999999999999" << true << qint64(1'000'000'000'000'000'000LL);
        QTest::newRow("empty") << "" << false << qint64(0);
        QTest::newRow("sign alone") << "-" << false << qint64(0);
        QTest::newRow("decimal point") << "1.5" << false << qint64(0);
        QTest::newRow("blank inside") << "1 5" << false << qint64(0);
        QTest::newRow("non-ASCII digits")
            << QString::fromUtf8("\u0661\u0662") << false << qint64(0);
    }

    void wholeNumbers() {
        QFETCH(QString, text);
        QFETCH(bool, isNumber);
        QFETCH(qint64, value);
        const std::optional<qint64> read = WholeNumberBox::ReadWholeNumber(text);
        QCOMPARE(read.has_value(), isNumber);
        if (isNumber)
            QCOMPARE(*read, value);
    }

    void modelFieldsStoreWhatTheUserChooses_data() {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("typed"); // empty: choose the second entry instead
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("expected");

        QTest::newRow("second chat preset")
            << "ComboBoxChatModel"
            << ""
            << "ChatModel" << ReplicateApiBase() + "/v1/models/meta/meta-llama-3-70b/predictions";
        QTest::newRow("typed chat model version")
            << "ComboBoxChatModel"
            << "5a6809ca6288247d06daf6365557e5e429063f32a21146b2a807c682652136b8"
            << "ChatModel"
            << "5a6809ca6288247d06daf6365557e5e429063f32a21146b2a807c682652136b8";
        QTest::newRow("second image model")
            << "ComboBoxImageModel"
            << ""
            << "ImageModel"
            << "1bfb924045802467cf8869d96b231a12e6aa994abfe37e337c63a4e49a8c6c41";
        QTest::newRow("typed image model") << "ComboBoxImageModel"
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
            form->Settings1->trigger();
            auto* combo = form->findChild<QComboBox*>(field);
            // The program setting the text is not the user's choice.
            combo->setEditText(QStringLiteral("set-by-program"));
            QVERIFY(!SettingsValue(ClientFolder(), key));

            if (typed.isEmpty()) {
                combo->setFocus();
                QTest::keyClick(combo, Qt::Key_Down);
            } else {
                TypeInto(combo->lineEdit(), typed);
            }
            QCOMPARE(combo->currentText(), expected);
            QVERIFY2(SettingsValue(ClientFolder(), key) == expected,
                     qPrintable(SettingsValue(ClientFolder(), key).value_or("<missing>")));
        }
        auto next = MakeForm();
        QCOMPARE(ControlValue(*next, field), expected);
    }

    void endpointsFollowTheBuildSettings() {
        QTemporaryDir dataDir;
        const QList<QPair<const char*, QString>> overrides = {
            {"LARKSPAN_API_BASE", QStringLiteral("https://127.0.0.1:8443")},
            {"LARKSPAN_WEB_BASE", QStringLiteral("https://web.example.test:9443/")},
            {"LARKSPAN_HELP_BASE", QStringLiteral("http://help.example.test")},
            {"LARKSPAN_DATA_DIR", dataDir.path()}};
        for (const auto& [name, value] : overrides)
            qputenv(name, value.toUtf8());
        const auto restore = qScopeGuard([&] {
            for (const auto& entry : overrides)
                qunsetenv(entry.first);
        });

        auto form = MakeForm();
        ShowActive(*form);

        QCOMPARE(DataFolder(), dataDir.path() + QLatin1Char('/'));
        QVERIFY(SettingsValue(dataDir.path(), QStringLiteral("Temperature")));
        QVERIFY(!QFile::exists(ClientFolder() + QStringLiteral("/settings.ini")));
        QCOMPARE(form->PageControl1->tabText(0), QStringLiteral("web.example.test Settings"));
        QCOMPARE(
            form->ComboBoxChatModel->currentText(),
            QStringLiteral("https://127.0.0.1:8443/v1/models/meta/meta-llama-3-8b/predictions"));

        QTest::keyClick(form.get(), Qt::Key_F1);
        QCOMPARE(desktop_->shell.urls,
                 QStringList{QStringLiteral("http://help.example.test/help/larkspan/")});

        form->Settings1->trigger();
        desktop_->shell.succeed = false; // a refusal is not reported
        QTest::mouseClick(form->Button4, Qt::LeftButton);
        QCOMPARE(desktop_->shell.urls.last(),
                 QStringLiteral("https://web.example.test:9443/account/api-tokens"));
        QCOMPARE(desktop_->messages.Count(), 0);
    }

    void helpSlug_data() {
        QTest::addColumn<QString>("product");
        QTest::addColumn<QString>("slug");
        QTest::newRow("one word") << "Larkspan"
                                  << "larkspan";
        QTest::newRow("two words") << "Larkspan Studio"
                                   << "larkspan-studio";
        QTest::newRow("only ASCII letters change")
            << QString::fromUtf8("\u00c4pfel Tool 2") << QString::fromUtf8("\u00c4pfel-tool-2");
    }

    void helpSlug() {
        QFETCH(QString, product);
        QFETCH(QString, slug);
        QCOMPARE(HelpSlug(product), slug);
    }

    void tokenComesFromTheStoreAndGoesBackToIt() {
        store_.token_ = QStringLiteral("r8_test_token");
        WriteSettingsFile(ClientFolder(), {QStringLiteral("[Settings]")});
        auto form = MakeForm();

        QCOMPARE(form->Edit1->text(), QStringLiteral("r8_test_token"));
        QCOMPARE(store_.writes, QStringList());
        ShowActive(*form);
        form->Settings1->trigger();
        TypeInto(form->Edit1, QStringLiteral("r8_test_other"));
        QCOMPARE(store_.token_, std::optional<QString>(QStringLiteral("r8_test_other")));
        TypeInto(form->Edit1, QString());
        QVERIFY(!store_.token_);
        QCOMPARE(desktop_->messages.Count(), 0);
        QCOMPARE(FilesContaining({ClientFolder()}, "r8_test"), QStringList());
        QVERIFY(!SettingsValue(ClientFolder(), QStringLiteral("Key")));
    }

    void unavailableStoreIsToldOnce() {
        store_.available = false;
        WriteSettingsFile(ClientFolder(),
                          {QStringLiteral("[Settings]"), QStringLiteral("Key=r8_test_token_old")});
        auto form = MakeForm();

        QCOMPARE(form->Edit1->text(), QStringLiteral("r8_test_token_old"));
        // Told when the event loop runs, so the settings are already on disk by then.
        QCOMPARE(desktop_->messages.Count(), 0);
        QVERIFY(SettingsLines(ClientFolder()).contains(QStringLiteral("Temperature=0.1")));
        QTRY_COMPARE(desktop_->messages.Count(), 1);
        const RecordedMessage told = desktop_->messages.Last();
        QCOMPARE(told.icon, MessageDisplay::Icon::Warning);
        QVERIFY2(told.text.contains(QStringLiteral("cannot be remembered")), qPrintable(told.text));
        QVERIFY(!told.text.contains(QStringLiteral("r8_test")));

        ShowActive(*form);
        form->Settings1->trigger();
        TypeInto(form->Edit1, QStringLiteral("r8_test_new"));
        QCOMPARE(form->Edit1->text(), QStringLiteral("r8_test_new"));
        QCOMPARE(desktop_->messages.Count(), 1);
        // The typed token went nowhere but the field.
        QVERIFY(
            !SettingsLines(ClientFolder()).join(QString()).contains(QStringLiteral("r8_test_new")));
    }

    void settingsWriteFailureIsReportedOnce() {
        auto form = MakeForm();
        ShowActive(*form);
        form->Settings1->trigger();
        // The data folder disappears and a file takes its name: no write can succeed.
        QVERIFY(clientDir_->remove());
        QFile blocker(ClientFolder());
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();

        TypeInto(form->Edit2, QStringLiteral("0.3"));
        TypeInto(form->SpinEdit1->lineEdit(), QStringLiteral("77"));

        QCOMPARE(desktop_->messages.Count(), 1);
        QCOMPARE(desktop_->messages.Last().icon, MessageDisplay::Icon::Error);
        QCOMPARE(form->SettingsFile.ReadString(kSettingsSection, QStringLiteral("Temperature"), {}),
                 QStringLiteral("0.3"));
        QCOMPARE(form->SettingsFile.ReadInteger(kSettingsSection, QStringLiteral("Tokens"), 0), 77);
        QVERIFY(QFile::remove(ClientFolder()));
    }

    void startStepFailureLeavesAWorkingWindow() {
        // "settings.ini" is a folder: the store cannot be opened, nor replaced.
        QVERIFY(QDir(ClientFolder()).mkdir(QStringLiteral("settings.ini")));
        auto form = MakeForm();

        QCOMPARE(desktop_->messages.Count(), 1);
        QCOMPARE(desktop_->messages.Last().icon, MessageDisplay::Icon::Error);
        QVERIFY(!form->SettingsFile.IsOpen());
        // The steps after the failed one did not run: the tabs of every mode are there.
        QCOMPARE(VisibleTabs(form->PageControl2).size(), 6);

        ShowActive(*form);
        form->Settings1->trigger();
        TypeInto(form->Edit2, QStringLiteral("0.9"));
        TypeInto(form->SpinEdit1->lineEdit(), QStringLiteral("5"));
        QTest::mouseClick(form->Button13, Qt::LeftButton);
        QCOMPARE(VisibleTabs(form->PageControl2), QStringList{QStringLiteral("Text To Speech ")});
        QCOMPARE(desktop_->messages.Count(), 1);
        QVERIFY(QFileInfo(ClientFolder() + QStringLiteral("/settings.ini")).isDir());
    }

    void helpMenuOpensItsWindowsModally_data() {
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("windowClass");
        QTest::newRow("about") << "About1"
                               << "larkspan::TAboutBox";
        QTest::newRow("feedback") << "SendFeedback1"
                                  << "larkspan::TFeedbackForm";
    }

    void helpMenuOpensItsWindowsModally() {
        QFETCH(QString, action);
        QFETCH(QString, windowClass);
        auto form = MakeForm();
        ShowActive(*form);
        auto* item = form->findChild<QAction*>(action);
        QVERIFY(item);
        QVERIFY(item->isEnabled());

        QString shownClass;
        bool shownModal = false;
        QPointer<QWidget> shown;
        QTimer::singleShot(0, [&] {
            shown = QApplication::activeModalWidget();
            if (shown) {
                shownClass = QString::fromLatin1(shown->metaObject()->className());
                shownModal = shown->isModal();
                shown->close();
            }
        });
        item->trigger();
        QCOMPARE(shownClass, windowClass);
        QVERIFY(shownModal);
        // Created anew each time and destroyed on closing.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QTRY_VERIFY(shown.isNull());
    }

    void updateCheckRunsOnceAndEnablesItsItem() {
        // The test environment points the maker's host at a closed loopback port:
        // the check fails at once, records the failure and still finishes.
        auto form = MakeForm();
        QVERIFY(!form->UpdateNotifications1->isEnabled());
        QVERIFY(form->TimerChecker->isActive());
        QTRY_VERIFY_WITH_TIMEOUT(form->UpdateNotifications1->isEnabled(), 30000);
        QVERIFY(form->UpdateNotifications1->isChecked());
        QVERIFY(!form->TimerChecker->isActive());
    }

    void resetAndExit_data() {
        QTest::addColumn<QString>("command");
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("quits");
        QTest::addColumn<bool>("restartRefused");

        QTest::newRow("reset, Yes") << "reset" << int(QMessageBox::Yes) << true << false;
        QTest::newRow("reset, No") << "reset" << int(QMessageBox::No) << false << false;
        // Settings and token are gone already: the window says so and still ends, rather
        // than running on without a settings store.
        QTest::newRow("reset, Yes, restart refused")
            << "reset" << int(QMessageBox::Yes) << true << true;
        QTest::newRow("exit with Ctrl+W") << "exit" << 0 << true << false;
    }

    void resetAndExit() {
        QFETCH(QString, command);
        QFETCH(int, answer);
        QFETCH(bool, quits);
        QFETCH(bool, restartRefused);
        desktop_->shell.succeed = !restartRefused;
        store_.token_ = QStringLiteral("r8_test_token");
        WriteSettingsFile(ClientFolder(),
                          {QStringLiteral("[Settings]"), QStringLiteral("Tokens=3")});
        auto form = MakeForm();
        ShowActive(*form);
        const QString settingsPath = ClientFolder() + QStringLiteral("/settings.ini");

        // Run inside the event loop, as a person's command does: a command that ends the
        // application makes exec() return 0; otherwise the loop is left with 2. Timers
        // still pending when the test ends die with `scope`.
        QObject scope;
        std::shared_ptr<SeenBox> seen;
        QTimer::singleShot(0, &scope, [&] {
            if (command == QLatin1String("reset")) {
                seen = AnswerNextBox(QMessageBox::StandardButton(answer));
                form->ResettoDefaults1->trigger();
            } else {
                QTest::keyClick(form.get(), Qt::Key_W, Qt::ControlModifier);
            }
            QTimer::singleShot(0, &scope, [] { QCoreApplication::exit(2); });
        });
        QTimer::singleShot(60000, &scope, [] { QCoreApplication::exit(3); });
        const int result = QCoreApplication::exec();

        QCOMPARE(result, quits ? 0 : 2);
        if (command == QLatin1String("exit")) {
            QVERIFY(QFile::exists(settingsPath));
            QCOMPARE(desktop_->shell.programs, QStringList());
            return;
        }
        QVERIFY(seen && seen->answered);
        QCOMPARE(seen->text, QStringLiteral("Restart Application?"));
        QCOMPARE(seen->caption, QStringLiteral("Confirmation"));
        QVERIFY(seen->buttons.contains(QStringLiteral("Yes")) &&
                seen->buttons.contains(QStringLiteral("No")));
        const bool reset = answer == QMessageBox::Yes;
        QCOMPARE(QFile::exists(settingsPath), !reset);
        QCOMPARE(store_.token_.has_value(), !reset);
        QCOMPARE(desktop_->shell.programs,
                 reset ? QStringList{QCoreApplication::applicationFilePath()} : QStringList());
        if (reset) {
            QCOMPARE(desktop_->shell.programArguments.first(), QStringList());
            // Nothing brings the settings back before the new copy reads them.
            TypeInto(form->Edit2, QStringLiteral("0.2"));
            QVERIFY(!QFile::exists(settingsPath));
        }
        if (restartRefused) {
            QCOMPARE(desktop_->messages.Count(), 1);
            QVERIFY(desktop_->messages.Last().text.contains(QStringLiteral("started again")));
        } else {
            QCOMPARE(desktop_->messages.Count(), 0);
        }
    }

    void resetStartsTheNewCopyWithDefaults() {
        store_.token_ = QStringLiteral("r8_test_token");
        WriteSettingsFile(ClientFolder(),
                          {QStringLiteral("[Settings]"), QStringLiteral("Tokens=3"),
                           QStringLiteral("Temperature=0.9"), QStringLiteral("ChatModel=abc")});
        {
            auto form = MakeForm();
            AnswerNextBox(QMessageBox::Yes);
            form->ResettoDefaults1->trigger();
        }
        auto next = MakeForm();
        QCOMPARE(next->Edit1->text(), QString());
        QCOMPARE(next->Edit2->text(), QStringLiteral("0.1"));
        QCOMPARE(next->SpinEdit1->text(), QStringLiteral("1000"));
        QCOMPARE(next->ComboBoxChatModel->currentText(),
                 ReplicateApiBase() + "/v1/models/meta/meta-llama-3-8b/predictions");
    }

private:
    static QString PerUserSettings() {
        return qEnvironmentVariable("XDG_DATA_HOME") +
               QStringLiteral("/ZORVANE/Larkspan/settings.ini");
    }
};

QTEST_MAIN(MainWindowTest)
#include "tst_main_window.moc"
