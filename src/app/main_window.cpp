#include "app/main_window.h"

#include "about/about_box.h"
#include "feedback/feedback_form.h"
#include "update/update_check_controller.h"

#include "app/app_globals.h"
#include "app/data_folder.h"
#include "app/finish_notifier.h"
#include "app/account_import.h"
#include "app/history_recording.h"
#include "app/job_strip.h"
#include "app/menu_bar_key.h"
#include "app/token_store.h"
#include "app/wait_input_gate.h"
#include "app/window_settings.h"
#include "catalog/model_descriptions.h"
#include "lang/language.h"
#include "modes/job_runner.h"
#include "modes/result_player.h"
#include "modes/window_transport.h"
#include "pages/api_settings_panel.h"
#include "pages/chat_page.h"
#include "pages/edit_image_page.h"
#include "pages/image_page.h"
#include "pages/models_page.h"
#include "pages/page_context.h"
#include "pages/page_controls.h"
#include "pages/settings_binding.h"
#include "pages/speech_page.h"
#include "pages/video_page.h"
#include "platform/build_settings.h"
#include "platform/desktop.h"
#include "platform/error.h"
#include "platform/message_display.h"
#include "platform/version_data.h"
#include "platform/widgets/general_error.h"
#include "platform/widgets/message_box.h"
#include "replicate/curl_transport.h"
#include "replicate/prediction_client.h"

#include <QAction>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFont>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>
#include <QStatusBar>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWindow>

#include <utility>

namespace larkspan {
namespace {

constexpr int kClientWidth = 709;
constexpr int kClientHeight = 520;
// How soon a close that found a request under way tries again.
constexpr int kCloseRetryMs = 20;

// The messages of the prediction service's client: the desktop's message display when
// one is installed, else a message box over the window. Either way on the event thread;
// nothing once the window is closing.
class WindowMessages : public MessageDisplay {
public:
    explicit WindowMessages(QWidget* window) : window_(window) {}
    void ShowMessage(const QString& text, const QString& caption, Icon icon) override {
        if (WindowClosing(window_))
            return;
        if (MessageDisplay* display = Desktop().messages) {
            display->ShowMessage(text, caption, icon);
            return;
        }
        MessageBoxDisplay(window_).ShowMessage(text, caption, icon);
    }
    void ShowDetailedMessage(const QString& text, const QString& details, const QString& caption,
                             Icon icon) override {
        if (WindowClosing(window_))
            return;
        if (MessageDisplay* display = Desktop().messages) {
            display->ShowDetailedMessage(text, details, caption, icon);
            return;
        }
        MessageBoxDisplay(window_).ShowDetailedMessage(text, details, caption, icon);
    }

private:
    QWidget* window_;
};

} // namespace

QIcon TAppForm::Picture(const QString& name) {
    return ProgramPicture(name);
}

TAppForm::TAppForm(TokenStore& tokenStore, const QString& clientFolder, QWidget* parent)
    : QMainWindow(parent), tokenStore_(tokenStore),
      clientFolder_(clientFolder.isEmpty() ? QCoreApplication::applicationDirPath()
                                           : clientFolder) {
    BuildServices();
    BuildWindow();
    ConnectHandlers();
    // A start-up that stopped early leaves every mode's tabs shown, so their pages are
    // all built.
    if (!RunHandler([this] { FormCreate(); })) {
        speechPage.Get();
        modelsPage.Get();
    }
    ApplyDemoMode();
    StartUpdateCheck();
}

// The answer stream's thread uses the transport, which goes before the pages do.
TAppForm::~TAppForm() {
    if (chatPage)
        chatPage->CloseAnswerStream();
    if (modelsPage.Built())
        modelsPage->CloseOutputStream();
}

// ---------------------------------------------------------------------------------
// Layout

void TAppForm::BuildServices() {
    curl_ = std::make_unique<CurlTransport>();
    transport_ = std::make_unique<WindowTransport>(*curl_);
    waitGate_ = new WaitInputGate(*transport_, this);
    transport_->SetInputGate(waitGate_);
    messages_ = std::make_unique<WindowMessages>(this);
    settings_ = std::make_unique<WindowSettings>(settingsFile);
    binding_ = std::make_unique<SettingsBinding>(*settings_, this);
    speechPlayer = new AudioPlayer(this);
    runner_ = new JobRunner(
        *transport_, *messages_, [this] { return apiPanel->tokenField->text(); },
        [this](const std::function<void()>& tick) { RunHandler(tick); }, this);
    // A tick waits while the speech player is opening its file.
    runner_->SetHold([this] { return speechPlayer->Opening(); });
}

void TAppForm::BuildWindow() {
    setFont(QFont(kWindowFontName, 8));
    setWindowIcon(Picture(QStringLiteral("app")));

    for (const char* mode : {"chat", "image", "audio", "video"}) {
        modePictures << Picture(QStringLiteral("%1_active").arg(QLatin1String(mode)))
                     << Picture(QStringLiteral("%1_inactive").arg(QLatin1String(mode)));
    }
    // Driven by the update check (StartUpdateCheck).
    updateTimer = new QTimer(this);
    updateTimer->setInterval(1000);

    BuildMenus();

    auto* central = new QWidget(this);
    auto* row = new QHBoxLayout(central);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    BuildLeftBar();
    row->addWidget(modeBar);

    auto* right = new QVBoxLayout;
    right->setContentsMargins(0, 0, 0, 0);
    right->setSpacing(0);
    apiPanel = new ApiSettingsPanel(apiSettingsItem, *binding_, this);
    right->addWidget(apiPanel);
    pageStack = new QTabWidget(central);
    BuildPages();
    right->addWidget(pageStack, 1);
    row->addLayout(right, 1);
    setCentralWidget(central);

    statusPanel = MakeLabel(QString(), statusBar());
    statusPanel->setFixedWidth(150);
    statusBar()->addWidget(statusPanel);
    BuildJobStrip();

    // The client area (below the menu bar) is 709 x 520, centred on the screen.
    resize(kClientWidth, kClientHeight + menuBar()->sizeHint().height());
    if (const QScreen* screen = this->screen())
        move(screen->availableGeometry().center() - rect().center());
}

void TAppForm::BuildMenus() {
    QMenuBar* bar = menuBar();
    auto addItem = [](QMenu* menu, const QString& text, const QString& picture = QString()) {
        QAction* action = menu->addAction(text);
        if (!picture.isEmpty())
            action->setIcon(Picture(picture));
        return action;
    };
    auto addOption = [](QMenu* menu, const QString& text) {
        QAction* action = menu->addAction(text);
        action->setCheckable(true);
        return action;
    };

    QMenu* file = bar->addMenu(QStringLiteral("File"));
    newSessionItem = addItem(file, QStringLiteral("New Session"), QStringLiteral("new"));
    newSessionItem->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_N));
    loadItem = addItem(file, QStringLiteral("Load..."), QStringLiteral("open"));
    loadItem->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_O));
    saveItem = addItem(file, QStringLiteral("Save..."), QStringLiteral("save"));
    saveItem->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_S));
    file->addSeparator();
    exitItem = addItem(file, QStringLiteral("Exit"), QStringLiteral("exit"));
    exitItem->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_W));

    QMenu* view = bar->addMenu(QStringLiteral("View"));
    apiSettingsItem = addItem(view, QStringLiteral("API Settings"), QStringLiteral("settings"));
    apiSettingsItem->setCheckable(true);

    QMenu* options = bar->addMenu(QStringLiteral("Options"));
    QMenu* chat = options->addMenu(QStringLiteral("Chat"));
    enterSendsItem = addOption(chat, QStringLiteral("Enter Key Clicks Send Button"));
    saveLogsItem = addOption(chat, QStringLiteral("Save Logs"));
    streamAnswersItem = addOption(chat, QStringLiteral("Show Answers as They Are Written"));
    rememberConversationItem = addOption(chat, QStringLiteral("Remember the Conversation"));
    answerMarkdownItem = addOption(chat, QStringLiteral("Show Answers as Markdown"));
    finishNotificationsItem = addOption(options, QStringLiteral("Notify When a Job Ends"));
    keepHistoryItem = addOption(options, QStringLiteral("Keep a History"));
    keepHistoryItem->setChecked(true); // a missing key means on
    options->addSeparator();
    resetItem = addItem(options, QStringLiteral("Reset to Defaults..."), QStringLiteral("reset"));

    QMenu* help = bar->addMenu(QStringLiteral("Help"));
    helpItem = addItem(help, QStringLiteral("Online Help"), QStringLiteral("help"));
    helpItem->setShortcut(QKeySequence(Qt::Key_F1));
    help->addSeparator();
    updateNotificationsItem =
        addItem(help, QStringLiteral("Update Notifications"), QStringLiteral("bell"));
    updateNotificationsItem->setCheckable(true);
    updateNotificationsItem->setChecked(true);
    help->addSeparator();
    feedbackItem = addItem(help, QStringLiteral("Send &Feedback..."), QStringLiteral("feedback"));
    aboutItem = addItem(help, QStringLiteral("&About..."), QStringLiteral("about"));

    // Enabled by the update check once it has finished (or found notifications off).
    updateNotificationsItem->setEnabled(false);
    OpenMenuBarWithF10(this);
}

void TAppForm::BuildLeftBar() {
    modeBar = new QWidget(this);
    modeBar->setFixedWidth(86);
    modeBar->setAutoFillBackground(true);
    ApplyLeftBarColours(modeBar);

    auto* column = new QVBoxLayout(modeBar);
    column->setContentsMargins(3, 3, 3, 3);
    column->setSpacing(2);
    auto makeButton = [this, column](const QString& caption, int picture) {
        auto* button = new QToolButton(modeBar);
        button->setText(caption);
        button->setToolTip(caption);
        button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
        button->setIcon(modePictures.at(picture));
        button->setIconSize(QSize(48, 48));
        button->setFixedSize(80, 90);
        button->setAutoRaise(true);
        button->setCursor(Qt::PointingHandCursor);
        column->addWidget(button, 0, Qt::AlignHCenter);
        return button;
    };
    chatModeButton = makeButton(QStringLiteral("Chat"), 0);
    imageModeButton = makeButton(QStringLiteral("Image"), 3);
    audioModeButton = makeButton(QStringLiteral("Audio"), 5);
    videoModeButton = makeButton(QStringLiteral("Video"), 7);
    modelsButton = makeButton(QStringLiteral("Models"), 7);
    modelsButton->setIcon(QIcon());
    modelsButton->setToolButtonStyle(Qt::ToolButtonTextOnly);
    modelsButton->setFixedSize(80, 45);
    modelsButton->setCheckable(true);
    historyButton = MakeHistoryButton();
    column->addWidget(historyButton, 0, Qt::AlignHCenter);
    column->addStretch(1);
}

void TAppForm::BuildPages() {
    context_ = new PageContext(this, *runner_, *apiPanel, *binding_, *messages_, *speechPlayer,
                               [] { return DataFolder(); });
    context_->awaitToken = [this] {
        WaitForToken();
    };
    context_->streamTransport = curl_.get();
    context_->modelNames = new ModelDescriptions(
        [this] { return apiPanel->tokenField->text(); },
        ProgramCacheFolder() + QStringLiteral("model-names.json"), nullptr, this);
    chatPage = new ChatPage(*context_,
                            {enterSendsItem, saveLogsItem, rememberConversationItem,
                             answerMarkdownItem, streamAnswersItem},
                            pageStack);
    imagePage = new ImagePage(*context_, pageStack);
    videoPage = new VideoPage(*context_, pageStack);
    editImagePage = new EditImagePage(*context_, pageStack);
    context_->transport = transport_.get();
    // The Speech and Models pages are built when first used (BuildSpeechPage, ...).
    speechPlaceholder_ = new QWidget(pageStack);
    modelsPlaceholder_ = new QWidget(pageStack);
    pageStack->addTab(chatPage, QStringLiteral("Chat"));
    pageStack->addTab(chatPage->logTab, QStringLiteral("Conversation Log"));
    pageStack->addTab(imagePage, QStringLiteral("Image"));
    pageStack->addTab(speechPlaceholder_, QStringLiteral("Text To Speech "));
    pageStack->addTab(videoPage, QStringLiteral("Video"));
    pageStack->addTab(editImagePage, QStringLiteral("Edit Image"));
    pageStack->addTab(modelsPlaceholder_, QStringLiteral("Models"));
    WatchModelNames();
    pageStack->setCurrentWidget(chatPage);
    // A result handed to another page as its input shows that page.
    connect(context_, &PageContext::inputOffered, this, [this](PageContext::InputTarget target) {
        if (target == PageContext::InputTarget::EditPicture) {
            SwitchMode(Mode::Image);
            pageStack->setCurrentWidget(editImagePage);
        } else {
            SwitchMode(Mode::Video);
        }
    });
}

// After the pages: a job's end reaches the strip once its page is done with the result.
void TAppForm::BuildJobStrip() {
    jobStrip = new JobStrip(
        *runner_, [this](const std::function<void()>& handler) { RunHandler(handler); },
        statusBar());
    statusBar()->addWidget(jobStrip, 1);
    // Its Cancel also ends a request that the window waits for; Escape ends a poll quietly.
    waitGate_->AddWayOut(jobStrip->cancelButton);
    waitGate_->SetQuietEnd([this] { return runner_->EndPollQuietly(); });
    connect(waitGate_, &WaitInputGate::waitChanged, jobStrip, &JobStrip::SetWaiting);
    jobStrip->SetWaitAbort([this] { return transport_->Abort(); });
    finishNotifier = new FinishNotifier(this, finishNotificationsItem, this);
    connect(jobStrip, &JobStrip::jobEnded, finishNotifier, &FinishNotifier::JobEnded);
    binding_->Bind(finishNotificationsItem, QStringLiteral("FinishNotifications"));
    history_ = std::make_unique<HistoryRecording>(*runner_, keepHistoryItem, *messages_);
    binding_->Bind(keepHistoryItem, QStringLiteral("KeepHistory"));
    // The background requests carry the token the field holds, as it changes.
    connect(apiPanel->tokenField, &QLineEdit::textChanged, this,
            [this](const QString& token) { history_->SetToken(token); });
    accountImport_ = std::make_unique<AccountImport>(
        history_->Store(), *jobStrip, *messages_,
        [this] { return apiPanel->tokenField->text(); });
}

// ---------------------------------------------------------------------------------
// Wiring

template <typename Sender, typename Signal, typename Handler>
void TAppForm::Handle(Sender* sender, Signal signal, Handler handler) {
    connect(sender, signal, this, [this, handler] { RunHandler(handler); });
}

void TAppForm::ConnectHandlers() {
    Handle(chatModeButton, &QToolButton::clicked, [this] { SwitchMode(Mode::Chat); });
    Handle(imageModeButton, &QToolButton::clicked, [this] { SwitchMode(Mode::Image); });
    Handle(audioModeButton, &QToolButton::clicked, [this] { SwitchMode(Mode::Audio); });
    Handle(videoModeButton, &QToolButton::clicked, [this] { SwitchMode(Mode::Video); });
    Handle(modelsButton, &QToolButton::clicked, [this] { SwitchMode(Mode::Models); });
    Handle(historyButton, &QToolButton::clicked, [this] { ShowHistory(); });
    Handle(apiPanel->tokenField, &QLineEdit::textChanged, [this] { StoreToken(); });

    Handle(newSessionItem, &QAction::triggered, [this] { chatPage->NewSession(); });
    Handle(loadItem, &QAction::triggered, [this] { chatPage->LoadPrompt(); });
    // The answer from the Chat page, the conversation log from anywhere else.
    Handle(saveItem, &QAction::triggered,
           [this] { chatPage->SaveText(pageStack->currentWidget() == chatPage); });
    // The File commands work from anywhere in the window, whatever mode is shown.
    for (QAction* action : {newSessionItem, loadItem, saveItem})
        action->setShortcutContext(Qt::WindowShortcut);
    Handle(exitItem, &QAction::triggered, [] { QCoreApplication::quit(); });
    Handle(resetItem, &QAction::triggered, [this] { ResetToDefaults(); });
    Handle(helpItem, &QAction::triggered, [this] { OpenOnlineHelp(); });
    Handle(feedbackItem, &QAction::triggered, [this] { SendFeedback(); });
    Handle(aboutItem, &QAction::triggered, [this] { ShowAbout(); });

    connect(runner_, &JobRunner::statusText, this, &TAppForm::SetStatusText);
}

bool TAppForm::RunHandler(const std::function<void()>& handler) {
    return RunGuarded(this, handler);
}

// The controller drives the update timer and the "Update Notifications" item itself:
// the first tick starts the once-a-run check thread, the tick that finds it finished
// enables the item and opens the popup when another version was found.
void TAppForm::StartUpdateCheck() {
    UpdateCheckConfig config; // the real clock, machine id and store
    config.app = {AppTitle(), AppVersion(), ProductName()};
    new UpdateCheckController(this, updateTimer, updateNotificationsItem, config, this);
    updateTimer->start();
}

// ---------------------------------------------------------------------------------
// Start-up

void TAppForm::FormCreate() {
    const QString programFile = QCoreApplication::applicationFilePath();

    AppGlobals values;
    const TEXEVersionData version = ReadVersionData(programFile);
    values.CompanyName = version.CompanyName;
    values.ProductName = version.ProductName;
    SetGlobals(values);

    const FileVersionNumber number = ReadFileVersionNumber(programFile);
    values.AppVersion = QString::asprintf("%d.%d", number.major, number.minor);
    SetGlobals(values);

    values.AppTitle = values.CompanyName + QStringLiteral(" - ") + values.ProductName;
    SetGlobals(values);
    setWindowTitle(values.AppTitle);

    values.DataFolder = ChooseDataFolder(clientFolder_, values.CompanyName, values.ProductName);
    SetGlobals(values);

    // Said once the window is on screen (FormShow).
    settingsNotice_ =
        OpenSettingsFile(settingsFile, values.DataFolder + QStringLiteral("settings.ini"));

    speechPage.WhenBuilt([](SpeechPage* page) { page->FillStartText(); });

    FillControlsFromSettings();
    // Opened once the first frame is on screen (StartAfterFirstFrame).
    afterFirstFrame_.push_back([this, folder = values.DataFolder] { history_->Start(folder); });

    // The log view applies its display options itself when it is created.
    chatPage->LoadDailyLog();

    // Only the message boxes use the language, and none is shown before the first frame.
    afterFirstFrame_.push_back([] { LoadLanguage(QString()); });

    SwitchMode(Mode::Chat);
}

void TAppForm::FillControlsFromSettings() {
    LoadToken();
    // Each control's change handler writes its value straight back.
    binding_->Fill();
}

void TAppForm::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    // Restoring a minimised window is not showing it anew.
    if (event->spontaneous())
        return;
    FormShow();
    // The token is asked for (and the history opened) once the window has been drawn
    // (eventFilter), or after a second at the latest, for a window that the desktop
    // does not let draw (started minimised, say).
    if (!afterFirstFrameStarted_ && windowHandle()) {
        windowHandle()->installEventFilter(this);
        QTimer::singleShot(1000, this, [this] { StartAfterFirstFrame(); });
    }
}

void TAppForm::FormShow() {
    // The status bar of a QMainWindow always stays below the other content.
    imagePage->FillStartPrompt();
    chatPage->FillStartPrompt();
    if (!apiBaseChecked_) {
        apiBaseChecked_ = true;
        // Once the window is on screen, over it.
        QTimer::singleShot(0, this, [this] {
            ReportSettingsNotice();
            ReportInsecureApiBase();
        });
    }
}

void TAppForm::ReportSettingsNotice() {
    if (!settingsNotice_.isEmpty())
        messages_->ShowMessage(std::exchange(settingsNotice_, QString()), AppTitle(),
                               MessageDisplay::Icon::Warning);
}

void TAppForm::ReportInsecureApiBase() {
    const QString base = ReplicateApiBase();
    if (ApiAddressProblem(base).isEmpty())
        return;
    messages_->ShowMessage(
        QStringLiteral("The service address \"%1\" is not an https address, so the API "
                       "token would travel in the clear: no request will be sent to it. "
                       "Please use an https address for the service.")
            .arg(base),
        QStringLiteral("ERROR"), MessageDisplay::Icon::Error);
}

// ---------------------------------------------------------------------------------
// The frame

void TAppForm::SetStatusText(const QString& text) {
    statusPanel->setText(text);
}

QString TAppForm::StatusText() const {
    return statusPanel->text();
}

void TAppForm::closeEvent(QCloseEvent* event) {
    // A close asked for while a request is under way ends it (and any request the
    // handler would still make), then closes as soon as the handler has returned. What
    // the handler says about the ended work goes unshown, so no box holds the close up.
    if (transport_ && transport_->InFlight()) {
        MarkWindowClosing(this);
        transport_->Close();
        event->ignore();
        QTimer::singleShot(kCloseRetryMs, this, [this] { close(); });
        return;
    }
    if (chatPage)
        chatPage->CloseAnswerStream();
    if (modelsPage.Built())
        modelsPage->CloseOutputStream();
    QMainWindow::closeEvent(event);
}

void TAppForm::ApplyDemoMode() {
    if (qEnvironmentVariable("LARKSPAN_DEMO") != QLatin1String("1"))
        return;
    setWindowTitle(windowTitle() + QStringLiteral(" (demo)"));
    demoNote = MakeLabel(QStringLiteral("Demo: local stand-in service"), statusBar());
    statusBar()->addPermanentWidget(demoNote);
    FillDemoToken();
}

// ---------------------------------------------------------------------------------
// Menu commands

void TAppForm::OpenOnlineHelp() {
    // A desktop that cannot open the address says so itself (the desktop shell).
    if (DesktopShell* shell = Desktop().shell)
        shell->OpenUrl(HelpBaseAddress() + QStringLiteral("/help/") + HelpSlug(ProductName()) +
                       QStringLiteral("/"));
}

void TAppForm::SendFeedback() {
    // Modal; the window deletes itself when it closes. It posts through the window's
    // own transport, so the window keeps painting while the service answers.
    auto* form =
        new TFeedbackForm(FeedbackInfo{ProductName(), AppTitle(), AppVersion()}, Transport(), this);
    form->exec();
}

void TAppForm::ShowAbout() {
    // Modal; the window deletes itself when it closes, so it never lives on the stack.
    auto* box = new TAboutBox(AboutInfo{ProductName(), AppVersion(), windowIcon()}, this);
    box->exec();
}

void TAppForm::ResetToDefaults() {
    const QMessageBox::StandardButton answer = AskWithButtons(
        TranslateText(QStringLiteral("Restart Application?")), DialogKind::Confirmation,
        QMessageBox::Yes | QMessageBox::No, TranslateText(QStringLiteral("Confirmation")),
        {TranslateText(QStringLiteral("Yes")), TranslateText(QStringLiteral("No"))}, this);
    if (answer != QMessageBox::Yes)
        return;

    if (!DataFolder().isEmpty()) {
        const QString path = DataFolder() + QStringLiteral("settings.ini");
        QFile file(path);
        if (file.exists() && !file.remove())
            throw Error(QStringLiteral("The settings file %1 could not be deleted: %2")
                            .arg(QDir::toNativeSeparators(path), file.errorString()));
    }
    // From here on nothing may write the settings again, or the new copy would not
    // start with the defaults.
    settingsFile = SettingsFile();
    QString error;
    tokenStore_.Remove(error); // without a working store no token was remembered
    storedToken_.reset();

    QCoreApplication::processEvents();

    // The settings are gone and this window no longer writes any: it ends in every
    // case, after saying so when the new copy could not be started.
    DesktopShell* shell = Desktop().shell;
    if (!shell || !shell->StartProgram(QCoreApplication::applicationFilePath(), {}))
        ShowGeneralError(this, QStringLiteral("The program could not be started again. "
                                              "Please start it yourself."));
    QCoreApplication::quit();
}

} // namespace larkspan
