#pragma once

#include "app/settings_file.h"
#include "modes/chat_request.h"
#include "modes/prediction_job.h"
#include "modes/result_player.h"
#include "replicate/prediction_client.h"

#include <QIcon>
#include <QList>
#include <QMainWindow>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

class QAction;
class QCloseEvent;
class QComboBox;
class QEvent;
class QKeyEvent;
class QLabel;
class QLineEdit;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QResizeEvent;
class QShowEvent;
class QSplitter;
class QStatusBar;
class QTabWidget;
class QTimer;
class QToolButton;

namespace larkspan {

class CurlTransport;
class FileDialog;
class PictureView;
class TLogView;
class TokenStore;
class WholeNumberBox;
class WindowTransport;

// The client's main window. Every named control is a public member and carries its
// name as objectName, so that the rest of the program (and the tests) reach it by name.
// Handlers are public methods named after the control and the event; each one runs
// through RunHandler when an event starts it.
class TAppForm : public QMainWindow {
    Q_OBJECT
public:
    // `tokenStore` keeps the API token and must outlive the window. `clientFolder` is
    // the folder of the client's own file, tried first as the data folder; empty means
    // QCoreApplication::applicationDirPath(). Creating the window runs FormCreate.
    explicit TAppForm(TokenStore& tokenStore, const QString& clientFolder = QString(),
                      QWidget* parent = nullptr);
    ~TAppForm() override;

    enum class Mode { Chat, Image, Audio, Video };

    // A picture of the program's own set, e.g. Picture("save"), Picture("stop").
    static QIcon Picture(const QString& name);

    // Runs an event handler through the window's general error display.
    bool RunHandler(const std::function<void()>& handler);
    // The text of the status bar's panel.
    void SetStatusText(const QString& text);
    QString StatusText() const;
    // Ticks View > "API Settings" and shows the API settings panel.
    void ShowApiSettings();
    // Shows the tabs of `mode`, makes its first page active and gives its button the
    // active picture.
    void SwitchMode(Mode mode);
    // Writes one key of the section "Settings" and the whole file. Nothing is written
    // while the store is not open. The first failed write of the run is reported by
    // throwing larkspan::Error (the general error display shows it); later failures
    // are silent. The value stays in memory either way.
    void WriteSetting(const QString& key, const QString& value);

    // Start-up and the window's own events.
    void FormCreate();
    void FormShow();

    // Mode buttons.
    void Button1Click();
    void Button2Click();
    void Button13Click();
    void Button7Click();

    // API settings panel.
    void Button4Click();
    void Edit1Change();
    void Edit2Change();
    void ComboBoxChatModelChange();
    void ComboBoxImageModelChange();
    void SpinEdit1Change();
    void SpinEdit1Exit();

    // Image size boxes.
    void SpinEditWidthChange();
    void SpinEditHeightChange();

    // Menus.
    void Settings1Click();
    void Help2Click();
    void Exit1Click();
    void ResettoDefaults1Click();
    void SendFeedback1Click();
    void About1Click();

    // The eight mode pictures: chat active, chat inactive, image active, image
    // inactive, audio active, audio inactive, video active, video inactive.
    QList<QIcon> ModeImages;

    // The settings store over DataFolder + "settings.ini"; not open when start-up
    // stopped before it.
    larkspan::SettingsFile SettingsFile;

    // Timers: the poll of a running prediction, and the update check.
    QTimer* TimerReplicate = nullptr;
    QTimer* TimerChecker = nullptr;

    // Left bar.
    QWidget* PanelLeft = nullptr;
    QToolButton* Button1 = nullptr;  // Chat
    QToolButton* Button2 = nullptr;  // Image
    QToolButton* Button13 = nullptr; // Audio
    QToolButton* Button7 = nullptr;  // Video

    // API settings panel.
    QTabWidget* PageControl1 = nullptr;
    QWidget* TabSheetApi = nullptr;
    QLabel* Label1 = nullptr;       // "API Key:"
    QLineEdit* Edit1 = nullptr;     // the token, masked
    QPushButton* Button4 = nullptr; // "Get API Key"
    QLabel* Label2 = nullptr;       // "Chat Model:"
    QComboBox* ComboBoxChatModel = nullptr;
    QLabel* Label6 = nullptr; // "Image Model:"
    QComboBox* ComboBoxImageModel = nullptr;
    QLabel* Label3 = nullptr;            // "Temperature:"
    QLineEdit* Edit2 = nullptr;          // temperature
    QLabel* Label5 = nullptr;            // "Max Tokens:"
    WholeNumberBox* SpinEdit1 = nullptr; // Max Tokens
    QLabel* Label4 = nullptr;            // words

    // Mode pages.
    QTabWidget* PageControl2 = nullptr;
    QWidget* TabSheetChat = nullptr;
    QWidget* TabSheetLog = nullptr;
    QWidget* TabSheetImage = nullptr;
    QWidget* TabSheetSpeech = nullptr;
    QWidget* TabSheetVideo = nullptr;
    QWidget* TabSheetEditImage = nullptr;

    // Chat page.
    QSplitter* Splitter1 = nullptr;
    QPlainTextEdit* Memo1 = nullptr; // prompt
    QPushButton* Button3 = nullptr;  // SEND
    QPlainTextEdit* Memo2 = nullptr; // answer, read-only

    // Conversation Log page.
    TLogView* SynEdit1 = nullptr;

    // Image page.
    QPlainTextEdit* Memo3 = nullptr;
    QLabel* LabelImageWidth = nullptr;
    WholeNumberBox* SpinEditWidth = nullptr;
    QLabel* LabelImageHeight = nullptr;
    WholeNumberBox* SpinEditHeight = nullptr;
    QPushButton* Button5 = nullptr; // SEND
    PictureView* Image1 = nullptr;
    QPushButton* Button6 = nullptr; // Save...

    // Text To Speech page.
    QPlainTextEdit* Memo4 = nullptr;
    QRadioButton* RadioButton1 = nullptr; // "Sample Voice:"
    QComboBox* ComboBox5 = nullptr;       // sample voices
    QRadioButton* RadioButton2 = nullptr; // "Clone Voice URL:"
    QLineEdit* Edit3 = nullptr;           // recording address
    QComboBox* ComboBox1 = nullptr;       // languages
    QPushButton* Button15 = nullptr;      // SEND
    QWidget* Panel6 = nullptr;
    QPushButton* Button19 = nullptr; // Play / Stop
    QPushButton* Button16 = nullptr; // Save...

    // Video page.
    QLabel* LabelVideoImage = nullptr;
    QLineEdit* Edit4 = nullptr; // picture address
    QLabel* LabelVideoPrompt = nullptr;
    QPlainTextEdit* Memo5 = nullptr;
    QPushButton* Button10 = nullptr; // SEND
    QWidget* Panel7 = nullptr;
    QPushButton* Button8 = nullptr; // Play
    QPushButton* Button9 = nullptr; // Save...

    // Edit Image page.
    QLabel* LabelEditModel = nullptr;
    QComboBox* ComboBox2 = nullptr;
    QLabel* LabelEditImage = nullptr;
    QLineEdit* Edit6 = nullptr;
    QPlainTextEdit* Memo6 = nullptr;
    QPushButton* Button11 = nullptr; // SEND
    PictureView* Image2 = nullptr;
    QPushButton* Button12 = nullptr; // Save...

    // Status bar with its one panel.
    QStatusBar* StatusBar1 = nullptr;
    QLabel* StatusPanel1 = nullptr;

    // Main menu.
    QMenu* File1 = nullptr;
    QAction* Clear1 = nullptr; // "New Session"
    QAction* Load1 = nullptr;
    QAction* Save1 = nullptr;
    QAction* Exit1 = nullptr;
    QMenu* View1 = nullptr;
    QAction* Settings1 = nullptr; // "API Settings"
    QMenu* Options1 = nullptr;
    QMenu* Chat1 = nullptr;
    QAction* EnterkeyclicksSendbutton1 = nullptr;
    QAction* SaveLogs1 = nullptr;
    QAction* ResettoDefaults1 = nullptr;
    QMenu* Help1 = nullptr;
    QAction* Help2 = nullptr; // "Online Help"
    QAction* UpdateNotifications1 = nullptr;
    QAction* SendFeedback1 = nullptr;
    QAction* About1 = nullptr;

    // ---------------------------------------------------------------------------------
    // Chat: sending, following a prediction, the conversation log, sessions.

    // Shared first steps of every SEND button: trims the token, checks it and the
    // prompt, shows the busy pointer. False when nothing is to be sent.
    bool BeginSend(QPlainTextEdit* promptBox);
    // Starts a prediction and, when the service answers "starting", follows it as a job
    // of `kind`. Shows the progress in the status bar.
    TReplicateResponse SubmitPrediction(const QString& endpoint, const QString& body, JobKind kind);
    // Makes `id` the followed prediction and switches the poll timer on (unless the id
    // is empty, or the timer is on already, whose rhythm is then kept).
    void StartJob(const QString& id, JobKind kind);
    void Button3Click();
    // One poll of the followed prediction.
    void TimerReplicateTimer();

    // What a succeeded prediction leads to, by the job's kind. The picture, speech and
    // clip completions belong to the media part of the window.
    void CompleteChatJob();
    void CompleteImageJob(const QString& output);
    void CompleteImageEditJob(const QString& output);
    void CompleteAudioJob(const QString& output);
    void CompleteVideoJob(const QString& output);

    // ---------------------------------------------------------------------------------
    // Pictures, speech and video: sending, and playing and saving the results.

    void Button5Click();  // picture SEND
    void Button11Click(); // picture editing SEND
    void Button15Click(); // speech SEND
    void Button10Click(); // video SEND
    void RadioButton1Click();
    void RadioButton2Click();

    // Plays or stops the speech.
    void Button19Click();
    // Stops the speech, releases its file and returns Button19 to "Play".
    void StopAudio();
    // The end of a speech playback.
    void NotifyProc(AudioPlayer::Outcome outcome);
    // Opens the clip in the desktop's default application.
    void Button8Click();
    // Save commands: speech, clip, generated picture, edited picture.
    void Button16Click();
    void Button9Click();
    void Button6Click();
    void Button12Click();
    // Keeps each Play button at half the width of its bar.
    void FormResize();

    // The speech player.
    AudioPlayer* MediaPlayer1 = nullptr;

    // Conversation log and daily log files.
    void LogPrompt(const QString& prompt);
    void LogAnswer(const QString& answer);
    void SaveDailyLog();
    void LoadDailyLog();
    void SaveLogs1Click();

    // File menu and the Enter key option.
    void Clear1Click();
    void Load1Click();
    void Save1Click();
    void EnterkeyclicksSendbutton1Click();
    // A key pressed in the chat prompt box; true when it was consumed.
    bool Memo1KeyPress(QKeyEvent* event);

    // The default system sound.
    void PlayDefaultSound();

    // The prediction that the poll timer follows.
    PredictionJob Job;
    // The window's one save dialog (every save command) and its open dialog.
    FileDialog* SaveDialog1 = nullptr;
    FileDialog* OpenDialog1 = nullptr;
    // The folder chosen last in the folder chooser of "Save Logs", for this run.
    QString LastLogFolder;

    // The window's connection to the prediction service. Its requests run while the
    // window keeps repainting; user input waits until each has returned.
    PredictionClient& Client() { return *client_; }
    WindowTransport& Transport() { return *transport_; }

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void BuildWindow();
    void BuildMenus();
    void BuildLeftBar();
    void BuildApiPanel();
    void BuildChatPage();
    void BuildLogPage();
    void BuildImagePage();
    void BuildSpeechPage();
    void BuildVideoPage();
    void BuildEditImagePage();
    void ConnectHandlers();
    // Connects `signal` of `sender` to `handler`, run through RunHandler.
    template <typename Sender, typename Signal>
    void Handle(Sender* sender, Signal signal, void (TAppForm::*handler)());

    void FillControlsFromSettings();
    void BuildChatServices();
    void ConnectChatHandlers();
    void ApplyDemoMode();
    void StartUpdateCheck();
    void ShowNotice(const QString& text, const QString& caption, MessageDisplay::Icon icon);
    int MaxTokensValue() const;
    void WriteNumberSetting(const QString& key, qint64 value);
    void ReportTokenNotRemembered(const QString& storeError);

    void ConnectMediaHandlers();
    // Downloads a finished picture into "temp.png" and shows it in `view`.
    void CompletePictureJob(const QString& output, PictureView* view, QPushButton* saveButton);
    // Downloads a finished speech or clip into `fileName` and shows its bar.
    void CompleteFileJob(const QString& output, const QString& fileName, QWidget* bar);
    void DeletePictureFiles();
    void SendMediaRequest(QPlainTextEdit* promptBox, JobKind kind,
                          const std::function<PredictionRequest(const QString&)>& request);
    void SaveResultFile(const QString& fileName, const QString& extension, const QString& filter);
    void SavePicture(const PictureView* view);

    TokenStore& tokenStore_;
    QString clientFolder_;

    // The token that the store holds as far as this window knows (nothing: unknown).
    std::optional<QString> storedToken_;
    QString pendingToken_;
    bool tokenWriteRunning_ = false;
    bool tokenFailureReported_ = false;
    bool settingsFailureReported_ = false;

    // Chat services, created with the window.
    std::unique_ptr<CurlTransport> curl_;
    std::unique_ptr<WindowTransport> transport_;
    std::unique_ptr<MessageDisplay> messages_;
    std::unique_ptr<PredictionClient> client_;
};

} // namespace larkspan
