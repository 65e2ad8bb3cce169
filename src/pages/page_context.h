#pragma once

#include "modes/chat_request.h"
#include "modes/file_dialogs.h"
#include "modes/prediction_job.h"
#include "platform/message_display.h"
#include "replicate/prediction_client.h"

#include <QObject>
#include <QString>

#include <functional>
#include <optional>

class QPlainTextEdit;
class QWidget;

namespace larkspan {

class ApiSettingsPanel;
class AudioPlayer;
class JobRunner;
class ModelDescriptions;
class SettingsBinding;

// What the pages of the main window share, handed to each page when it is made: the job
// runner (and through it the service), the API settings, the settings binding, the
// message display, the speech player, the window's file dialogs and the data folder.
// The pages reach nothing else of the window.
class PageContext : public QObject {
    Q_OBJECT
public:
    PageContext(QWidget* window, JobRunner& runner, ApiSettingsPanel& api,
                SettingsBinding& settings, MessageDisplay& messages, AudioPlayer& speechPlayer,
                std::function<QString()> dataFolder);

    JobRunner& runner;
    ApiSettingsPanel& api;
    SettingsBinding& settings;
    MessageDisplay& messages;
    AudioPlayer& speechPlayer;
    // The window's transport, for the requests a page makes besides predictions (the
    // Models page's search); set by the window before the pages are used.
    HttpTransport* transport = nullptr;
    // Waits until the token field holds the token remembered from the last run; a SEND
    // calls it before it looks at the field. Nothing to wait for when unset.
    std::function<void()> awaitToken;
    // The transport that answer streams use from threads of their own, never the
    // window's waiting one; none: answers are not streamed.
    HttpTransport* streamTransport = nullptr;
    // The descriptions of the models the pages name ("owner/name — description"); set by
    // the window before the pages are made.
    ModelDescriptions* modelNames = nullptr;
    // The folder of settings.ini and the result files; ends with a separator.
    QString DataFolder() const { return dataFolder_(); }
    // The service's client, for downloading results.
    PredictionClient& Client() const;

    // Runs an event handler through the window's general error display.
    bool Run(const std::function<void()>& handler) const;
    // The default system sound.
    void PlaySound() const;
    // Asks `text` in the window's confirmation dialog; true when the user says Yes.
    bool Confirm(const QString& text) const;

    // The SEND of a page: checks the token (opening the API settings when there is none)
    // and the prompt, shows the busy pointer, builds the request from the prompt box's
    // text and submits it as a job of `kind`. Nothing when there was nothing to send, or
    // when `build` gave nothing (it has shown why; the status bar says "ERROR").
    std::optional<TReplicateResponse>
    SendPrompt(QPlainTextEdit* promptBox, JobKind kind,
               const std::function<std::optional<PredictionRequest>(const QString& prompt)>& build);

    // Connects `signal` of `sender` to `handler`, run as an event handler of the window
    // while `receiver` lives.
    template <typename Sender, typename Signal, typename Handler>
    void Handle(Sender* sender, Signal signal, QObject* receiver, Handler handler) {
        connect(sender, signal, receiver, [this, handler] { Run(handler); });
    }

    // Runs `complete` with the output of each succeeded job of `kind`, as an event
    // handler of `receiver`. When it fails, the runner hears of it (the status bar says
    // "ERROR") before the window's general error display shows why.
    void OnSucceeded(QObject* receiver, JobKind kind,
                     const std::function<void(const QString& output)>& complete);

    // Called by a completion run through OnSucceeded: its result file is now at `path`
    // (the job's result number `n`, from 1), for the job runner's listener to keep.
    void ResultReady(const QString& path, int n = 1);

    // The window's one save dialog (every save command) and its open dialog, with the
    // default extension (without the dot) and the filter given: the path the user
    // chose, or nothing when they cancelled.
    std::optional<QString> ChooseSaveFile(const QString& extension, const QString& filter);
    std::optional<QString> ChooseOpenFile(const QString& extension, const QString& filter);

    // The address a prediction's input gets for an input field's text: a local file is
    // uploaded first (through the window's transport, with the token of the API
    // settings). Nothing when it could not be sent; the reason has been shown (and the
    // token field opened when the service refused the token).
    std::optional<QString> InputAddress(const QString& fieldText);

    // Writes `bytes` as a new file "<prefix>-<time>.<extension>" into the inputs folder
    // of the data folder and returns its path; throws larkspan::Error when it cannot.
    QString WriteInputFile(const QString& prefix, const QString& extension,
                           const QByteArray& bytes);

    // The input fields a result can be handed to.
    enum class InputTarget { EditPicture, VideoPicture };
    // Hands the local file at `path` to the page of `target`, which shows it.
    void OfferInput(InputTarget target, const QString& path) { emit inputOffered(target, path); }

    // Stops the speech and lets go of its file.
    void StopSpeech();

signals:
    // A result is to become the input of another page.
    void inputOffered(larkspan::PageContext::InputTarget target, const QString& path);
    // The speech has been stopped and its file released.
    void speechStopped();

private:
    bool BeginSend(QPlainTextEdit* promptBox);
    // Opens the API settings with the cursor in the token field.
    void ShowRefusedToken();

    QWidget* window_;
    std::function<QString()> dataFolder_;
    PredictionJob completing_; // the job whose completion runs
    FileDialog saveDialog_;
    FileDialog openDialog_;
};

} // namespace larkspan
