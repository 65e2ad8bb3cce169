// The main window, created for real and driven offscreen: start-up, the settings it
// reads and writes at start, the layout, the mode buttons, the menus, reset and exit.

#include "app/app_globals.h"
#include "app/deferred_icon_style.h"
#include "app/main_window.h"
#include "client_folder_fixture.h"
#include "platform/build_settings.h"
#include "user_actions.h"

#include <QAbstractItemView>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPointer>
#include <QRadioButton>
#include <QScreen>
#include <QStatusBar>
#include <QTimer>
#include <Qsci/qsciscintilla.h>

using namespace larkspan;
using namespace larkspan::test;

namespace {

// Counts the paint events of one window's widgets.
class PaintCounter : public QObject {
public:
    // Keeps only the address for comparison and does not own the window; the test creates the
    // counter after the window, so it is destroyed first.
    explicit PaintCounter(QWidget* window) : window_(window) {}
    // Meant for installation on the application object, where events for every kind of QObject
    // pass through. It returns false so that each event still reaches its receiver and the window
    // behaves as it would without the counter.
    bool eventFilter(QObject* watched, QEvent* event) override {
        // The type check must come before the cast, because objects that are not widgets are
        // filtered too. window() gives the top-level widget, so a paint of any child counts, while
        // a popup or another window does not.
        if (event->type() == QEvent::Paint && watched->isWidgetType() &&
            static_cast<QWidget*>(watched)->window() == window_)
            ++paints;
        return false;
    }
    // Grows by one per painted widget, not per frame, so a single frame can add many. Only "more
    // than none" and the difference between two readings mean anything.
    int paints = 0;

private:
    QWidget* window_;
};

} // namespace

// Qt Test runs the private slots as tests in the order they are declared. A slot ending in _data
// runs before its namesake and supplies the rows, and the namesake then runs once per row. The
// window reads the folder, the environment and the token while it starts, so a test has to arrange
// these before it calls MakeForm.
class MainWindowTest : public ClientFolderFixture {
    Q_OBJECT

private slots:
    void firstStartWritesSettingsBesideTheProgram() {
        auto form = MakeForm();

        QCOMPARE(desktop_->messages.Messages(), QList<RecordedMessage>());
        QCOMPARE(form->windowTitle(), QStringLiteral("ZORVANE - Larkspan"));
        QCOMPARE(ProductName(), QStringLiteral("Larkspan"));
        QCOMPARE(AppVersion(), QStringLiteral("1.7"));
        QCOMPARE(DataFolder(), ClientFolder() + QLatin1Char('/'));

        // Compared as raw bytes, because reading the file as text could hide the byte order mark
        // and the line endings checked below.
        const QByteArray bytes = ReadAll(ClientFolder() + QStringLiteral("/settings.ini"));
        QVERIFY2(bytes.startsWith("\xEF\xBB\xBF"), bytes.constData());
        // The section header may follow the byte order mark directly or stand on a later line;
        // both forms pass.
        QVERIFY(bytes.contains("\r\n[Settings]\r\n") ||
                bytes.startsWith("\xEF\xBB\xBF[Settings]\r\n"));
        QVERIFY(bytes.contains("\r\nTemperature=0.1\r\n"));
        // Each CRLF holds one line feed, so equal counts mean that no bare line feed is in the
        // file. One line ending in a lone "\n" would make the left side larger by one.
        QCOMPARE(bytes.count('\n'), bytes.count("\r\n"));
        QCOMPARE(ControlValue(*form, QStringLiteral("temperatureField")), QStringLiteral("0.1"));
        // The spelling is exact: with no token count stored the label has a capital W, while the
        // "Tokens 3" row further down expects "3 words".
        QCOMPARE(ControlValue(*form, QStringLiteral("wordsLabel")), QStringLiteral("750 Words"));
        // Nothing of the user's per-user folder is touched.
        QVERIFY(!QFile::exists(PerUserSettings()));
    }

    // A file named chk.tmp already present in the program's folder makes the window choose the
    // per-user folder for its data. The test creates that file empty; its presence alone is
    // enough.
    void leftoverProbeSendsSettingsToUserFolder() {
        QFile probe(ClientFolder() + QStringLiteral("/chk.tmp"));
        QVERIFY(probe.open(QIODevice::WriteOnly));
        probe.close();
        // Clears what an earlier run may have left, so the temperature found below can only have
        // been written by this start.
        QFile::remove(PerUserSettings());

        auto form = MakeForm();

        QCOMPARE(DataFolder(), QFileInfo(PerUserSettings()).absolutePath() + QLatin1Char('/'));
        QVERIFY(SettingsValue(DataFolder(), QStringLiteral("Temperature")) ==
                QStringLiteral("0.1"));
        QVERIFY(!QFile::exists(ClientFolder() + QStringLiteral("/settings.ini")));
        // The start leaves a chk.tmp that it found in place instead of deleting it.
        QVERIFY(QFile::exists(ClientFolder() + QStringLiteral("/chk.tmp")));
        // Doubles as clean-up: other tests require that no per-user settings file exists, and
        // firstStartWritesSettingsBesideTheProgram checks for exactly that.
        QVERIFY(QFile::remove(PerUserSettings()));
    }

    void invalidUtf8SettingsAreReplaced() {
        QFile file(ClientFolder() + QStringLiteral("/settings.ini"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        // E9 opens a three-byte UTF-8 sequence but no continuation byte follows, and FF never
        // occurs in UTF-8. The Tokens line is valid by itself; it is there to show that the whole
        // file is given up, not just the bad line.
        file.write("[Settings]\r\nTemperature=0.\xE9\xFF\r\nTokens=5\r\n");
        file.close();

        auto form = MakeForm();

        QCOMPARE(ControlValue(*form, QStringLiteral("temperatureField")), QStringLiteral("0.1"));
        // The default of 1000, not the 5 from the file: nothing is salvaged from a file that fails
        // to decode.
        QCOMPARE(ControlValue(*form, QStringLiteral("maxTokensBox")), QStringLiteral("1000"));
        QCOMPARE(SettingsLines(ClientFolder()),
                 QStringList({QStringLiteral("[Settings]"), QStringLiteral("Temperature=0.1")}));
        // Once the window is on screen, the user is told once where the old file went.
        QCOMPARE(desktop_->messages.Count(), 0);
        // Until here the window exists but has not been shown, and the count was still 0. The
        // warning waits for the first showing and may arrive a little later, hence the retrying
        // comparison.
        ShowActive(*form);
        QTRY_COMPARE(desktop_->messages.Count(), 1);
        const RecordedMessage told = desktop_->messages.Messages().constFirst();
        // The message shows the path in the platform's own form, so on Windows the forward slashes
        // must become backslashes before the texts are compared.
        const QString backup = QDir::toNativeSeparators(ClientFolder() + "/settings.ini.bak");
        QVERIFY2(told.text.contains(QStringLiteral("\"%1\"").arg(backup)), qPrintable(told.text));
        QCOMPARE(told.icon, MessageDisplay::Icon::Warning);
        // Hiding and showing again produces a second show event. The short wait gives a repeated
        // warning time to appear, so the count of 1 shows that the notice is given once per window
        // and not once per showing.
        form->hide();
        ShowActive(*form);
        QTest::qWait(50);
        QCOMPARE(desktop_->messages.Count(), 1);
    }

    void startFillsControlsFromSettings_data() {
        // The order of the columns is the order of the << values in each row, and the names must
        // match the QFETCH calls. Qt Test converts the plain literals to QString for these
        // columns.
        QTest::addColumn<QString>("stored");  // a line of the settings file, or empty
        QTest::addColumn<QString>("control"); // member name
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QString>("writtenBack"); // "key=value" read from the file, or empty

        QTest::newRow("Enter option missing: ticked") << ""
                                                      << "enterSendsItem"
                                                      << "checked"
                                                      << "";
        // Together with the next row this fixes the comparison as case-sensitive: "OFF" alone
        // unticks the item, and "off" counts as any other value and leaves it ticked.
        QTest::newRow("Enter option \"off\": still ticked") << "EnterKeyClicksSendButton=off"
                                                            << "enterSendsItem"
                                                            << "checked"
                                                            << "";
        QTest::newRow("Enter option \"OFF\": unticked") << "EnterKeyClicksSendButton=OFF"
                                                        << "enterSendsItem"
                                                        << "unchecked"
                                                        << "";
        QTest::newRow("Tokens of letters: 1000") << "Tokens=many"
                                                 << "maxTokensBox"
                                                 << "1000"
                                                 << "";
        QTest::newRow("Tokens 3: label follows") << "Tokens=3"
                                                 << "wordsLabel"
                                                 << "3 words"
                                                 << "Tokens=3";
        // 20000 lies above the upper bound of 16384, so the box shows 16384 and the corrected
        // number replaces the old one in the file. The letters in the row "Tokens of letters" fall
        // back to 1000 instead.
        QTest::newRow("Tokens out of range: moved to the bound and stored") << "Tokens=20000"
                                                                            << "maxTokensBox"
                                                                            << "16384"
                                                                            << "Tokens=16384";
        // The temperature is treated as free text: "warm" is neither rejected nor replaced by 0.1,
        // and the file keeps it.
        QTest::newRow("temperature kept as typed") << "Temperature=warm"
                                                   << "temperatureField"
                                                   << "warm"
                                                   << "Temperature=warm";
        QTest::newRow("image width") << "ImageWidth=640"
                                     << "widthBox"
                                     << "640"
                                     << "";
        // The key is written in lower case on purpose: it must still be found, so key names are
        // matched without regard to case.
        QTest::newRow("image height") << "imageheight=480"
                                      << "heightBox"
                                      << "480"
                                      << "";
        // The box falls back to 1024, but the unusable text stays in the file. This differs from
        // an out-of-range token count, which is overwritten.
        QTest::newRow("image width of letters: 1024") << "ImageWidth=wide"
                                                      << "widthBox"
                                                      << "1024"
                                                      << "ImageWidth=wide";
        // A key with an empty value acts like a missing key here. The expected address is built
        // from ReplicateApiBase() so that the row holds whichever base address is in force.
        QTest::newRow("chat model empty: first preset")
            << "ChatModel="
            << "chatModelField"
            << ReplicateApiBase() + "/v1/models/meta/meta-llama-3-8b/predictions"
            << "";
        // A value that is neither an address nor one of the presets must survive unchanged, both
        // in the field and in the file.
        QTest::newRow("chat model version id") << "ChatModel=0123abc"
                                               << "chatModelField"
                                               << "0123abc"
                                               << "ChatModel=0123abc";
        QTest::newRow("image model") << "ImageModel=feedbeef"
                                     << "imageModelField"
                                     << "feedbeef"
                                     << "";
    }

    void startFillsControlsFromSettings() {
        QFETCH(QString, stored);
        QFETCH(QString, control);
        QFETCH(QString, shown);
        QFETCH(QString, writtenBack);
        QStringList lines{QStringLiteral("[Settings]")};
        // With an empty first column the file still exists and has its section header, so the row
        // tests a missing key and not a missing file.
        if (!stored.isEmpty())
            lines << stored;
        WriteSettingsFile(ClientFolder(), lines);

        auto form = MakeForm();

        QCOMPARE(ControlValue(*form, control), shown);
        // An empty last column means that the file is not examined for this row; it does not claim
        // that the line is absent.
        if (!writtenBack.isEmpty())
            QVERIFY2(SettingsLines(ClientFolder()).contains(writtenBack),
                     qPrintable(SettingsLines(ClientFolder()).join(QLatin1Char('|'))));
        QCOMPARE(desktop_->messages.Count(), 0);
    }

    void startsInChatModeWithTheWholeLayout() {
        auto form = MakeForm();

        // Tabs of other modes must be hidden, not merely unselected. When the start breaks off
        // early they all stay, as startStepFailureLeavesAWorkingWindow shows.
        QCOMPARE(VisibleTabs(form->pageStack),
                 QStringList({QStringLiteral("Chat"), QStringLiteral("Conversation Log")}));
        QCOMPARE(form->pageStack->currentWidget(), form->chatPage);
        QVERIFY(form->apiPanel->isHidden());
        QCOMPARE(form->apiPanel->tabText(0), ServiceDomainName() + " Settings");
        // The Conversation Log tab holds the log editor.
        QCOMPARE(form->chatPage->logTab->findChild<QsciScintilla*>(), form->chatPage->logView);
        QCOMPARE(form->apiPanel->chatModelField->count(), 4);
        QCOMPARE(form->speechPage->voiceList->count(), 131);
        // Index 130 is the last of the 131 entries, so this also catches a list with the right
        // length but the wrong order at its end.
        QCOMPARE(form->speechPage->voiceList->itemText(130), QStringLiteral("zh_speaker_9"));
        QVERIFY(!form->speechPage->voiceList->isEnabled());
        QCOMPARE(form->speechPage->languageList->currentText(), QStringLiteral("English [en]"));
        // 0x2014 is the em dash. If the sample text were decoded with the wrong encoding, other
        // characters would stand in its place and this would fail.
        QVERIFY(form->speechPage->textBox->toPlainText().contains(QChar(0x2014)));
        QVERIFY(form->imagePage->saveButton->isHidden() &&
                form->editImagePage->saveButton->isHidden());
        QVERIFY(form->speechPage->playBar->isHidden() && form->videoPage->playBar->isHidden());
        // The interval of 3000 ms is set in advance, but the timer stays stopped while there is no
        // job to ask about.
        QCOMPARE(form->Runner().PollTimer()->interval(), 3000);
        QVERIFY(!form->Runner().PollTimer()->isActive());
        QCOMPARE(form->apiPanel->tokenField->echoMode(), QLineEdit::Password);
        QCOMPARE(form->modeBar->width(), 86);
        QCOMPARE(form->chatModeButton->size(), QSize(80, 90));
        QCOMPARE(form->chatModeButton->toolTip(), QStringLiteral("Chat"));
        QCOMPARE(form->statusPanel->width(), 150);
        form->SetStatusText(QStringLiteral("Processing..."));
        QCOMPARE(form->StatusText(), QStringLiteral("Processing..."));

        // The main menu: entries in order, "-" for a separator, a shortcut after a tab.
        QStringList menus;
        // A std::function and not auto, because the lambda calls itself for submenus and needs a
        // name it can capture. For the Options menu the path starts as "Options: "; the entry Chat
        // is listed as "Options: Chat", and its children get the path "Options: Chat > ".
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
        // Each entry of the menu bar must own a menu, since the walk uses top->menu() without
        // testing it for null.
        for (const QAction* top : form->menuBar()->actions())
            describe(top->menu(), top->text() + QStringLiteral(": "));
        // One comparison covers wording, order, separators and shortcuts, so any change to the
        // menus has to be made here too. The "&" in two Help entries is the mnemonic mark, which
        // action->text() keeps.
        QCOMPARE(menus,
                 QStringList({"File: New Session\tCtrl+N", "File: Load...\tCtrl+O",
                              "File: Save...\tCtrl+S", "File: -", "File: Exit\tCtrl+W",
                              "View: API Settings", "Options: Chat",
                              "Options: Chat > Enter Key Clicks Send Button",
                              "Options: Chat > Save Logs",
                              "Options: Chat > Show Answers as They Are Written",
                              "Options: Chat > Remember the Conversation",
                              "Options: Chat > Show Answers as Markdown",
                              "Options: Notify When a Job Ends",
                              "Options: Keep a History", "Options: -",
                              "Options: Reset to Defaults...",
                              "Help: Online Help\tF1", "Help: -", "Help: Update Notifications",
                              "Help: -", "Help: Send &Feedback...", "Help: &About..."}));
        QVERIFY(form->apiSettingsItem->isCheckable() && !form->apiSettingsItem->isChecked());
        QVERIFY(form->enterSendsItem->isCheckable() && form->saveLogsItem->isCheckable());
        // Ticked, and not to be changed until the update check has answered.
        QVERIFY(form->updateNotificationsItem->isChecked());
        QVERIFY(!form->updateNotificationsItem->isEnabled());
    }

    // The window's first frame is its last: nothing is laid out and drawn again once it
    // is on screen (a tab widget that gets a layout request repaints itself whole).
    void firstFrameIsTheLast() {
        auto form = MakeForm();
        PaintCounter counter(form.get());
        // Installed on the application because a filter on the window alone would see only the
        // window's own events and miss the paints of its children.
        QApplication::instance()->installEventFilter(&counter);
        form->show();
        QVERIFY(QTest::qWaitForWindowExposed(form.get()));
        // Exposure and the first paint need not coincide. Without this wait the reading below
        // could be 0, and the first frame itself would then be counted as a repaint.
        QTRY_VERIFY(counter.paints > 0);
        const int firstFrame = counter.paints;
        // What the event loop has waiting runs now: layout requests, the token's answer.
        for (int pass = 0; pass < 20; ++pass)
            QCoreApplication::processEvents();
        // Even one widget painted again in the passes above makes the difference positive and
        // fails the test.
        QCOMPARE(counter.paints - firstFrame, 0);
        QApplication::instance()->removeEventFilter(&counter);
    }

    void sampleVoiceListOpensTwentyRowsHigh() {
        auto form = MakeForm();
        ShowActive(*form);
        // The voice list is on the speech page and is disabled at start, as the layout test
        // checks, so audio mode and the sample voice choice come before the popup is opened.
        QTest::mouseClick(form->audioModeButton, Qt::LeftButton);
        form->speechPage->sampleVoiceChoice->click();
        QComboBox* list = form->speechPage->voiceList;
        QAbstractItemView* view = list->view();
        // More rows than the screen holds: only the row limit keeps the list short.
        QVERIFY(list->count() * view->sizeHintForRow(0) >
                list->screen()->availableGeometry().height());

        list->showPopup();
        QTRY_VERIFY(view->isVisible());
        // Asks which rows lie under the top and the bottom pixel of the visible area. Both ends
        // count, hence the + 1 below: rows 0 to 19 give 19 - 0 + 1 = 20.
        const int first = view->indexAt(QPoint(1, 1)).row();
        const int last = view->indexAt(QPoint(1, view->viewport()->height() - 1)).row();
        // Closed before the comparison, because a failing QCOMPARE returns from the test at once
        // and would leave the popup open.
        list->hidePopup();
        QCOMPARE(last - first + 1, 20);
    }

    void showingTheWindowFillsThePrompts() {
        auto form = MakeForm();
        ShowActive(*form);

        QCOMPARE(form->chatPage->promptBox->toPlainText(), QStringLiteral("Hello"));
        // The default prompt is selected as a whole, so the first key the user types replaces it.
        QCOMPARE(form->chatPage->promptBox->textCursor().selectedText(), QStringLiteral("Hello"));
        QCOMPARE(form->imagePage->promptBox->toPlainText(),
                 QStringLiteral("A teddy bear on a skateboard in Paris"));
        // The window system grants activation and focus asynchronously, so this is retried,
        // whereas the texts are there as soon as the window is shown.
        QTRY_COMPARE(QApplication::focusWidget(), form->chatPage->promptBox);
        // The client area below the menu bar.
        QCOMPARE(form->centralWidget()->width(), 709);
        // The central widget and the status bar share the 520 pixels, so a taller status bar has
        // to take its height from the central widget.
        QCOMPARE(form->centralWidget()->height() + form->statusBar()->height(), 520);
    }

    void modeButtonsSwitchTabsAndPictures_data() {
        QTest::addColumn<QStringList>("clicks");
        QTest::addColumn<QStringList>("tabs");
        QTest::addColumn<QString>("activePage");
        QTest::addColumn<int>("activeButton"); // 0 chat, 1 image, 2 audio, 3 video

        QTest::newRow("image") << QStringList{"imageModeButton"}
                               << QStringList{"Image", "Edit Image"} << "imagePage" << 1;
        // The space at the end of "Text To Speech " belongs to the tab's title, and the comparison
        // is exact.
        QTest::newRow("audio") << QStringList{"audioModeButton"} << QStringList{"Text To Speech "}
                               << "speechPage" << 2;
        QTest::newRow("video") << QStringList{"videoModeButton"} << QStringList{"Video"}
                               << "videoPage" << 3;
        QTest::newRow("image, then chat")
            << QStringList{"imageModeButton", "chatModeButton"}
            << QStringList{"Chat", "Conversation Log"} << "chatPage" << 0;
        QTest::newRow("video, then audio") << QStringList{"videoModeButton", "audioModeButton"}
                                           << QStringList{"Text To Speech "} << "speechPage" << 2;
        // -1 matches no button index, so the test expects all four mode buttons to show their
        // inactive picture and the models button to be checked.
        QTest::newRow("models") << QStringList{"modelsButton"} << QStringList{"Models"}
                                << "modelsPage" << -1;
        QTest::newRow("models, then image") << QStringList{"modelsButton", "imageModeButton"}
                                            << QStringList{"Image", "Edit Image"} << "imagePage" << 1;
    }

    void modeButtonsSwitchTabsAndPictures() {
        QFETCH(QStringList, clicks);
        QFETCH(QStringList, tabs);
        QFETCH(QString, activePage);
        QFETCH(int, activeButton);
        auto form = MakeForm();
        ShowActive(*form);

        for (const QString& name : clicks)
            QTest::mouseClick(qobject_cast<QToolButton*>(Control(*form, name)), Qt::LeftButton);

        QCOMPARE(VisibleTabs(form->pageStack), tabs);
        QCOMPARE(form->pageStack->currentWidget(), Control(*form, activePage));
        const QToolButton* buttons[] = {form->chatModeButton, form->imageModeButton,
                                        form->audioModeButton, form->videoModeButton};
        // Two pictures for each of the four mode buttons, the active one at 2 * i and the inactive
        // one at 2 * i + 1. With image mode active (1) the buttons must show pictures 1, 2, 5 and
        // 7.
        QCOMPARE(form->modePictures.size(), 8);
        for (int i = 0; i < 4; ++i) {
            const QIcon& expected = form->modePictures.at(2 * i + (i == activeButton ? 0 : 1));
            // Without this check, icons that hold no picture at all could still pass the
            // comparison below.
            QVERIFY(!expected.pixmap(48, 48).isNull());
            // QIcon has no equality operator. Copies of one icon share a cache key, so equal keys
            // mean that the button holds this very picture.
            QCOMPARE(buttons[i]->icon().cacheKey(), expected.cacheKey());
        }
        QCOMPARE(form->modelsButton->isChecked(), activeButton < 0);
    }

    void endpointsFollowTheBuildSettings() {
        // Declared before the window, so the folder is deleted only after the window that keeps
        // its settings there is gone.
        QTemporaryDir dataDir;
        const QList<QPair<const char*, QString>> overrides = {
            {"LARKSPAN_API_BASE", QStringLiteral("https://127.0.0.1:8443")},
            {"LARKSPAN_WEB_BASE", QStringLiteral("https://web.example.test:9443/")},
            {"LARKSPAN_HELP_BASE", QStringLiteral("http://help.example.test")},
            {"LARKSPAN_DATA_DIR", dataDir.path()}};
        for (const auto& [name, value] : overrides)
            qputenv(name, value.toUtf8());
        // Runs on every way out, including the early return of a failed check; otherwise later
        // tests would start with these addresses and this data folder. Locals are destroyed in
        // reverse order, so the window goes while the overrides are still set.
        const auto restore = qScopeGuard([&] {
            for (const auto& entry : overrides)
                qunsetenv(entry.first);
        });

        auto form = MakeForm();
        ShowActive(*form);

        QCOMPARE(DataFolder(), dataDir.path() + QLatin1Char('/'));
        QVERIFY(SettingsValue(dataDir.path(), QStringLiteral("Temperature")));
        QVERIFY(!QFile::exists(ClientFolder() + QStringLiteral("/settings.ini")));
        // The tab shows only the host name: the scheme, port 9443 and the trailing slash of the
        // base address are dropped.
        QCOMPARE(form->apiPanel->tabText(0), QStringLiteral("web.example.test Settings"));
        QCOMPARE(
            form->apiPanel->chatModelField->currentText(),
            QStringLiteral("https://127.0.0.1:8443/v1/models/meta/meta-llama-3-8b/predictions"));

        // The help base is given without a trailing slash and the web base with one. Here and at
        // the token page below, exactly one slash must join the base and the path.
        QTest::keyClick(form.get(), Qt::Key_F1);
        QCOMPARE(desktop_->shell.urls,
                 QStringList{QStringLiteral("http://help.example.test/help/larkspan/")});

        // The API panel is hidden at start, so it has to be opened before its button can be
        // clicked.
        form->apiSettingsItem->trigger();
        desktop_->shell.succeed = false; // a refusal is not reported
        QTest::mouseClick(form->apiPanel->getTokenButton, Qt::LeftButton);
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
        // Both spaces become hyphens and the T turns into t, while the capital A with diaeresis
        // stays as it is although a lower-case form exists. fromUtf8 relies on the compiler
        // storing these literals as UTF-8.
        QTest::newRow("only ASCII letters change")
            << QString::fromUtf8("\u00c4pfel Tool 2") << QString::fromUtf8("\u00c4pfel-tool-2");
    }

    void helpSlug() {
        QFETCH(QString, product);
        QFETCH(QString, slug);
        QCOMPARE(HelpSlug(product), slug);
    }

    void startStepFailureLeavesAWorkingWindow() {
        // "settings.ini" is a folder: the store cannot be opened, nor replaced.
        QVERIFY(QDir(ClientFolder()).mkdir(QStringLiteral("settings.ini")));
        auto form = MakeForm();

        QCOMPARE(desktop_->messages.Count(), 1);
        QCOMPARE(desktop_->messages.Last().icon, MessageDisplay::Icon::Error);
        // The window goes on without a settings store, so every later write has to cope with a
        // store that is not open.
        QVERIFY(!form->settingsFile.IsOpen());
        // The steps after the failed one did not run: the tabs of every mode are there.
        QCOMPARE(VisibleTabs(form->pageStack).size(), 7);

        ShowActive(*form);
        form->apiSettingsItem->trigger();
        // Editing these fields would normally store their values. With no store open the edits
        // must pass silently, so the message count checked below is still 1.
        TypeInto(form->apiPanel->temperatureField, QStringLiteral("0.9"));
        TypeInto(form->apiPanel->maxTokensBox->lineEdit(), QStringLiteral("5"));
        QTest::mouseClick(form->audioModeButton, Qt::LeftButton);
        // Switching modes still works after the broken start and hides the tabs that were left
        // over.
        QCOMPARE(VisibleTabs(form->pageStack), QStringList{QStringLiteral("Text To Speech ")});
        QCOMPARE(desktop_->messages.Count(), 1);
        QVERIFY(QFileInfo(ClientFolder() + QStringLiteral("/settings.ini")).isDir());
    }

    void helpMenuOpensItsWindowsModally_data() {
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("windowClass");
        // className() includes the namespace, so the expected names have to be written with it.
        QTest::newRow("about") << "aboutItem"
                               << "larkspan::TAboutBox";
        QTest::newRow("feedback") << "feedbackItem"
                                  << "larkspan::TFeedbackForm";
    }

    void helpMenuOpensItsWindowsModally() {
        QFETCH(QString, action);
        QFETCH(QString, windowClass);
        auto form = MakeForm();
        ShowActive(*form);
        auto* item = qobject_cast<QAction*>(Control(*form, action));
        QVERIFY(item);
        QVERIFY(item->isEnabled());

        QString shownClass;
        bool shownModal = false;
        QPointer<QWidget> shown;
        // trigger() does not return while the modal window is open, so the look at it is queued
        // beforehand and runs inside the window's own event loop. Closing it there lets trigger()
        // return. If no modal window appears, shownClass stays empty and the comparison fails
        // instead of hanging.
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
        // The QPointer turns null only when the object is destroyed, so a window that was merely
        // hidden would fail here. Deferred deletions are delivered explicitly above because the
        // test itself is not running an event loop.
        QTRY_VERIFY(shown.isNull());
    }

    void updateCheckRunsOnceAndEnablesItsItem() {
        // The test environment points the maker's host at a closed loopback port:
        // the check fails at once, records the failure and still finishes.
        auto form = MakeForm();
        QVERIFY(!form->updateNotificationsItem->isEnabled());
        // The check is started by a timer and not by the constructor, so the item is still
        // disabled at this point.
        QVERIFY(form->updateTimer->isActive());
        QTRY_VERIFY_WITH_TIMEOUT(form->updateNotificationsItem->isEnabled(), 30000);
        QVERIFY(form->updateNotificationsItem->isChecked());
        // A stopped timer means that no second check is waiting.
        QVERIFY(!form->updateTimer->isActive());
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
        // The answer 0 is a filler: this command is not expected to open a box, and the test does
        // not read the value for it.
        QTest::newRow("exit with Ctrl+W") << "exit" << 0 << true << false;
    }

    void resetAndExit() {
        QFETCH(QString, command);
        QFETCH(int, answer);
        QFETCH(bool, quits);
        QFETCH(bool, restartRefused);
        // With succeed set to false the recorded shell refuses to start the new copy of the
        // program, yet it still notes the attempt, which the checks on programs below rely on.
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
                // The answer has to be arranged before the trigger, because the confirmation box
                // holds up trigger() until it is answered.
                seen = AnswerNextBox(QMessageBox::StandardButton(answer));
                form->resetItem->trigger();
            } else {
                QTest::keyClick(form.get(), Qt::Key_W, Qt::ControlModifier);
            }
            // Queued, not called directly: a direct exit(2) would overwrite the result 0 of a
            // command that has just ended the application. This way such a command leaves the loop
            // first.
            QTimer::singleShot(0, &scope, [] { QCoreApplication::exit(2); });
        });
        // A limit of one minute for a command that hangs. The result 3 matches neither expected
        // value, so the comparison below reports it as a failure.
        QTimer::singleShot(60000, &scope, [] { QCoreApplication::exit(3); });
        const int result = QCoreApplication::exec();

        QCOMPARE(result, quits ? 0 : 2);
        // A plain exit keeps the settings file and starts no program; the remaining checks concern
        // the reset box alone.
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
        // Depends on the answer alone. When the restart is refused, the settings and the token are
        // still expected to be gone.
        const bool reset = answer == QMessageBox::Yes;
        QCOMPARE(QFile::exists(settingsPath), !reset);
        QCOMPARE(store_.token_.has_value(), !reset);
        QCOMPARE(desktop_->shell.programs,
                 reset ? QStringList{QCoreApplication::applicationFilePath()} : QStringList());
        if (reset) {
            // The new copy is started without arguments.
            QCOMPARE(desktop_->shell.programArguments.first(), QStringList());
            // Nothing brings the settings back before the new copy reads them.
            TypeInto(form->apiPanel->temperatureField, QStringLiteral("0.2"));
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
            // The inner block destroys the first window before the next one is built, as if the
            // old program had ended before the new copy starts.
            auto form = MakeForm();
            AnswerNextBox(QMessageBox::Yes);
            // No event loop of the test is running here, so the request to end the application has
            // nothing to stop and the test can go on to the second window.
            form->resetItem->trigger();
        }
        auto next = MakeForm();
        // The fixture's token store outlives both windows, so an empty field shows that the reset
        // removed the stored token and did not just clear the old window.
        QCOMPARE(next->apiPanel->tokenField->text(), QString());
        QCOMPARE(next->apiPanel->temperatureField->text(), QStringLiteral("0.1"));
        QCOMPARE(next->apiPanel->maxTokensBox->text(), QStringLiteral("1000"));
        QCOMPARE(next->apiPanel->chatModelField->currentText(),
                 ReplicateApiBase() + "/v1/models/meta/meta-llama-3-8b/predictions");
    }

    // The overflow icon of menu and tool bars is read when first drawn, and looks
    // exactly as the style's own at every size.
    void deferredOverflowIconLooksAsTheStyles() {
        DeferredIconStyle style;
        for (const QStyle::StandardPixmap which : {QStyle::SP_ToolBarHorizontalExtensionButton,
                                                   QStyle::SP_ToolBarVerticalExtensionButton}) {
            const QIcon deferred = style.standardIcon(which);
            // The style wraps a base style, which supplies the reference. Both icons come from the
            // same base, so the comparison holds on any platform style.
            const QIcon own = style.baseStyle()->standardIcon(which);
            QVERIFY(!deferred.isNull());
            QCOMPARE(deferred.availableSizes(), own.availableSizes());
            for (const int side : {8, 16, 24, 32}) {
                const QImage drawn = deferred.pixmap(side, side).toImage();
                // Two null images compare equal, so an icon that draws nothing has to be ruled out
                // first.
                QVERIFY(!drawn.isNull());
                // Compared as images, since QImage's equality looks at the pixels, while two
                // pixmaps drawn separately would have different cache keys even when they look
                // alike.
                QCOMPARE(drawn, own.pixmap(side, side).toImage());
            }
        }
    }
};

// Creates the QApplication that all tests share, the same one whose event loop resetAndExit runs
// and ends. The moc include below is needed because the class with Q_OBJECT is defined in a source
// file and not in a header.
QTEST_MAIN(MainWindowTest)
#include "tst_main_window.moc"
