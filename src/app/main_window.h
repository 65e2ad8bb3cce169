#pragma once

#include "app/page_on_demand.h"
#include "app/settings_file.h"
#include "app/token_store.h"

#include <QIcon>
#include <QList>
#include <QMainWindow>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QAction;
class QCloseEvent;
class QLabel;
class QMenu;
class QShowEvent;
class QTabWidget;
class QTimer;
class QToolButton;

namespace larkspan {

class AccountImport;
class ApiSettingsPanel;
class AudioPlayer;
class ChatPage;
class CurlTransport;
class EditImagePage;
class FinishNotifier;
class HistoryPage;
class HistoryRecording;
struct HistoryDetails;
class JobStrip;
class ImagePage;
class JobRunner;
class MessageDisplay;
class ModelsPage;
class PageContext;
class SettingsBinding;
class SpeechPage;
class TokenStore;
class VideoPage;
class WaitInputGate;
class WindowSettings;
class WindowTransport;

// The colours of the left bar of mode buttons: grey with white captions, darker on a
// dark desktop; given again whenever the application's palette changes. Called once
// per bar.
void ApplyLeftBarColours(QWidget* bar);

// The client's main window: the frame around the pages. It holds the menus, the left
// bar of mode buttons, the API settings panel, the pages' tabs and the status bar; it
// starts the program up (version data, data folder, settings, token, language) and
// closes it. The pages (src/pages) do the work of each mode; they share the window's
// services through one PageContext.
class TAppForm : public QMainWindow {
    Q_OBJECT
public:
    // `tokenStore` keeps the API token and must outlive the window. `clientFolder` is
    // the folder of the client's own file, tried first as the data folder; empty means
    // QCoreApplication::applicationDirPath(). Creating the window runs FormCreate.
    explicit TAppForm(TokenStore& tokenStore, const QString& clientFolder = QString(),
                      QWidget* parent = nullptr);
    ~TAppForm() override;

    enum class Mode { Chat, Image, Audio, Video, Models };

    // A picture of the program's own set, e.g. Picture("save"), Picture("stop").
    static QIcon Picture(const QString& name);

    // Runs an event handler through the window's general error display.
    bool RunHandler(const std::function<void()>& handler);
    // The text of the status bar's panel.
    void SetStatusText(const QString& text);
    QString StatusText() const;
    // Shows the tabs of `mode`, makes its first page active and gives its button the
    // active picture.
    void SwitchMode(Mode mode);
    // Shows the History page alone (its own tab), no mode button active.
    void ShowHistory();
    // Run Again of the History page: shows the page of the prediction's mode with its
    // prompt and options filled in, as if typed (settings change as they do then).
    void RunAgain(const HistoryDetails& details);
    // Import from Account of the History page.
    void StartAccountImport();

    // Start-up and the window's own events.
    void FormCreate();
    void FormShow();

    // The window's connection to the prediction service. Its requests run while the
    // window keeps repainting; user input waits until each has returned, except Escape
    // and the job strip's Cancel, which end the request.
    WindowTransport& Transport() { return *transport_; }
    // Starts predictions and follows the one started last.
    JobRunner& Runner() { return *runner_; }
    // Keeps every prediction of the window and its results in the history.
    HistoryRecording& History() { return *history_; }
    // What the pages share (for a page made apart from the window, e.g. by a benchmark).
    PageContext& Pages() { return *context_; }
    // Imports the account's predictions into the history; shows it in the job strip.
    AccountImport& AccountImports() { return *accountImport_; }

    // The eight mode pictures: chat active, chat inactive, image active, image
    // inactive, audio active, audio inactive, video active, video inactive.
    QList<QIcon> modePictures;

    // The settings store over DataFolder + "settings.ini"; not open when start-up
    // stopped before it.
    SettingsFile settingsFile;

    // Drives the update check.
    QTimer* updateTimer = nullptr;

    // Left bar.
    QWidget* modeBar = nullptr;
    QToolButton* chatModeButton = nullptr;
    QToolButton* imageModeButton = nullptr;
    QToolButton* audioModeButton = nullptr;
    QToolButton* videoModeButton = nullptr;
    QToolButton* modelsButton = nullptr; // half a mode button high, below them
    // Below the mode buttons, half their height: opens the History page.
    QToolButton* historyButton = nullptr;

    ApiSettingsPanel* apiPanel = nullptr;

    // The pages, each on a tab of `pageStack` (the chat's log on a tab of its own).
    QTabWidget* pageStack = nullptr;
    ChatPage* chatPage = nullptr;
    ImagePage* imagePage = nullptr;
    VideoPage* videoPage = nullptr;
    EditImagePage* editImagePage = nullptr;
    // Built when first used (their modes' buttons), not while the window starts.
    PageOnDemand<SpeechPage> speechPage{[this] { return BuildSpeechPage(); }};
    PageOnDemand<ModelsPage> modelsPage{[this] { return BuildModelsPage(); }};
    PageOnDemand<HistoryPage> historyPage{[this] { return BuildHistoryPage(); }};

    // The status bar's first panel, the job strip beside it, and the demo's note
    // (demo only).
    QLabel* statusPanel = nullptr;
    JobStrip* jobStrip = nullptr;
    // Tells the desktop when a long job ends while the window is not active.
    FinishNotifier* finishNotifier = nullptr;
    QLabel* demoNote = nullptr;

    // The speech player.
    AudioPlayer* speechPlayer = nullptr;

    // Main menu.
    QAction* newSessionItem = nullptr;
    QAction* loadItem = nullptr;
    QAction* saveItem = nullptr;
    QAction* exitItem = nullptr;
    QAction* apiSettingsItem = nullptr;
    QAction* enterSendsItem = nullptr; // "Enter Key Clicks Send Button"
    QAction* saveLogsItem = nullptr;
    QAction* rememberConversationItem = nullptr; // "Remember the Conversation"
    QAction* answerMarkdownItem = nullptr;       // "Show Answers as Markdown"
    QAction* streamAnswersItem = nullptr; // "Show Answers as They Are Written"
    QAction* finishNotificationsItem = nullptr; // "Notify When a Job Ends"
    QAction* keepHistoryItem = nullptr;         // "Keep a History"
    QAction* resetItem = nullptr;               // "Reset to Defaults..."
    QAction* helpItem = nullptr;                // "Online Help"
    QAction* updateNotificationsItem = nullptr;
    QAction* feedbackItem = nullptr;
    QAction* aboutItem = nullptr;

signals:
    // The secret store has answered the start-up read (the token field is filled).
    void tokenLoaded();

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void BuildServices();
    void BuildWindow();
    void BuildMenus();
    void BuildLeftBar();
    void BuildPages();
    // The pages built on demand, each onto the tab that held its place until then.
    SpeechPage* BuildSpeechPage();
    ModelsPage* BuildModelsPage();
    void StripListensAfterNewPage();
    void BuildJobStrip();
    // The History button, its page, and the page's wiring to the history store.
    QToolButton* MakeHistoryButton();
    HistoryPage* BuildHistoryPage();
    void ConnectHistoryPage(HistoryPage* page);
    // The descriptions of the models the pages name, and the tooltips that show them.
    void WatchModelNames();
    void ConnectHandlers();
    // Connects `signal` of `sender` to `handler`, run through RunHandler.
    template <typename Sender, typename Signal, typename Handler>
    void Handle(Sender* sender, Signal signal, Handler handler);

    void FillControlsFromSettings();
    // Has the secret store asked for the token once the window's first frame is drawn
    // (or at once, for a window that is not shown); TokenRead fills the field.
    void LoadToken();
    // Asks the secret store for the token without waiting, unless it has been asked.
    void StartTokenRead();
    // The token read and the other steps that wait for the first frame (see LoadToken).
    void StartAfterFirstFrame();
    void TokenRead(TokenStore::Result read, const QString& stored, const QString& error);
    // A SEND made before the store has answered waits for the answer.
    void WaitForToken();
    void ApplyDemoMode();
    void FillDemoToken();
    void StartUpdateCheck();
    // Says once, when the window is first shown, that the service's address would send
    // the token in the clear (the client refuses each such request).
    void ReportInsecureApiBase();
    // Says once, when the window is first shown, what start-up did with a settings file
    // it could not read (where the old file was kept).
    void ReportSettingsNotice();
    void StoreToken();
    void ReportTokenNotRemembered(const QString& storeError);

    // Menu commands.
    void OpenOnlineHelp();
    void ResetToDefaults();
    void SendFeedback();
    void ShowAbout();

    TokenStore& tokenStore_;
    QString settingsNotice_;
    // What the tabs of the pages built on demand hold until they are built.
    QWidget* speechPlaceholder_ = nullptr;
    QWidget* modelsPlaceholder_ = nullptr;
    // The steps of start-up that wait for the first frame (StartAfterFirstFrame); a
    // start-up that stopped early has queued only those it reached.
    std::vector<std::function<void()>> afterFirstFrame_;
    bool afterFirstFrameStarted_ = false;
    QString clientFolder_;

    // The token that the store holds as far as this window knows (nothing: unknown).
    std::optional<QString> storedToken_;
    QString pendingToken_;
    bool tokenWriteRunning_ = false;
    bool tokenFailureReported_ = false;
    bool tokenLoading_ = false;     // the store has not answered the start-up read yet
    bool tokenReadStarted_ = false; // the start-up read has been sent to the store

    // Services, created with the window.
    std::unique_ptr<CurlTransport> curl_;
    std::unique_ptr<WindowTransport> transport_;
    WaitInputGate* waitGate_ = nullptr;
    bool apiBaseChecked_ = false;
    std::unique_ptr<MessageDisplay> messages_;
    std::unique_ptr<WindowSettings> settings_;
    std::unique_ptr<SettingsBinding> binding_;
    JobRunner* runner_ = nullptr;
    PageContext* context_ = nullptr;
    // Destroyed before the runner (a child of the window), whose listener it is.
    std::unique_ptr<HistoryRecording> history_;
    // Destroyed before the history it writes to.
    std::unique_ptr<AccountImport> accountImport_;
};

} // namespace larkspan
