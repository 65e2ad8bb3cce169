/*
 * Gives the pages what they share: sending a prompt, reacting to a finished job, naming input
 * files, choosing files and stopping the player. A send checks the token and then the prompt, lets
 * the page build its request, and submits it through the job runner. When the runner reports
 * success, the page's completion runs under the window's error guard, with the job remembered so
 * that result files can be reported against it. Stopping the player emits a signal that pages use
 * to reset their play buttons.
 */
#include "pages/page_context.h"

#include "lang/language.h"
#include "modes/box_text.h"
#include "modes/job_runner.h"
#include "modes/local_input.h"
#include "modes/result_player.h"
#include "pages/api_settings_panel.h"
#include "platform/build_settings.h"
#include "platform/desktop.h"
#include "platform/error.h"
#include "platform/save_file.h"
#include "platform/widgets/general_error.h"
#include "platform/widgets/message_box.h"
#include "replicate/text_tools.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScopeGuard>

namespace larkspan {

// The window is the QObject parent and so deletes this object. The runner, panel, settings,
// messages and player are held by reference and must outlive it.
PageContext::PageContext(QWidget* window, JobRunner& runner, ApiSettingsPanel& api,
                         SettingsBinding& settings, MessageDisplay& messages,
                         AudioPlayer& speechPlayer, std::function<QString()> dataFolder)
    : QObject(window), runner(runner), api(api), settings(settings), messages(messages),
      speechPlayer(speechPlayer), window_(window), dataFolder_(std::move(dataFolder)),
      saveDialog_(FileDialog::Kind::Save, window), openDialog_(FileDialog::Kind::Open, window) {}

PredictionClient& PageContext::Client() const {
    return runner.Client();
}

bool PageContext::Run(const std::function<void()>& handler) const {
    return RunGuarded(window_, handler);
}

// Falls back to Qt's beep when the desktop offers no sound of its own.
void PageContext::PlaySound() const {
    if (SystemSound* sound = Desktop().sound)
        sound->Play();
    else
        QApplication::beep();
}

bool PageContext::Confirm(const QString& text) const {
    const QMessageBox::StandardButton answer = AskWithButtons(
        text, DialogKind::Confirmation, QMessageBox::Yes | QMessageBox::No,
        TranslateText(QStringLiteral("Confirmation")),
        {TranslateText(QStringLiteral("Yes")), TranslateText(QStringLiteral("No"))}, window_);
    // Anything other than Yes counts as a refusal.
    return answer == QMessageBox::Yes;
}

// Checks that a send can start. On true the busy pointer has been set and the caller must restore
// it, as SendPrompt does; on false the pointer is unchanged and the user has been told why.
bool PageContext::BeginSend(QPlainTextEdit* promptBox) {
    // The hook is optional, and it runs before the token field is read so that a token it waits
    // for is seen.
    if (awaitToken)
        awaitToken();
    // Writing the field runs its change handler, which stores the trimmed token.
    QLineEdit* tokenField = api.tokenField;
    const QString token = TrimText(tokenField->text());
    if (token != tokenField->text())
        tokenField->setText(token);

    // The token is tested before the prompt, so a user lacking both is asked for the token first.
    if (tokenField->text().isEmpty()) {
        api.ShowPanel();
        tokenField->setFocus();
        messages.ShowMessage(
            QStringLiteral("Please enter your credentials for ") + ServiceDomainName(),
            TranslateText(QStringLiteral("CREDENTIALS")), MessageDisplay::Icon::Information);
        return false;
    }
    // Only a truly empty box is refused here; a prompt of nothing but spaces passes.
    if (promptBox->document()->isEmpty()) {
        promptBox->setFocus();
        messages.ShowMessage(QStringLiteral("Please enter any text."),
                             TranslateText(QStringLiteral("WARNING")),
                             MessageDisplay::Icon::Warning);
        return false;
    }
    QApplication::setOverrideCursor(Qt::BusyCursor);
    // Lets the pointer change appear before the send keeps the thread busy. Other pending events
    // are handled here too.
    QCoreApplication::processEvents();
    return true;
}

// Returns nothing when no request was submitted. Once submitted, the response is returned whatever
// its status, so callers must still check it.
std::optional<TReplicateResponse> PageContext::SendPrompt(
    QPlainTextEdit* promptBox, JobKind kind,
    const std::function<std::optional<PredictionRequest>(const QString& prompt)>& build) {
    if (!BeginSend(promptBox))
        return std::nullopt;
    // Created after BeginSend succeeds, because only then is there a pointer to restore. It also
    // covers the early return and exceptions from build or Submit.
    const auto restorePointer = qScopeGuard([] { QApplication::restoreOverrideCursor(); });
    const std::optional<PredictionRequest> request = build(BoxText(promptBox));
    // The page may decline to build a request; the runner is then told that the send it expected
    // will not come.
    if (!request) {
        runner.SendFailed();
        return std::nullopt;
    }
    const TReplicateResponse response = runner.Submit(*request, kind);
    if (response.httpStatus == 401)
        ShowRefusedToken();
    return response;
}

void PageContext::ShowRefusedToken() {
    // A token the service refuses is put right where it is typed.
    api.ShowPanel();
    api.tokenField->setFocus();
}

std::optional<QString> PageContext::InputAddress(const QString& fieldText) {
    int answeredStatus = 0;
    // The namespace is spelled out because the member of the same name would hide the free
    // function. The status stays 0 unless the call sets it, so just a reported 401 opens the token
    // panel.
    std::optional<QString> address = larkspan::InputAddress(
        fieldText, Client(), api.tokenField->text(), messages, &answeredStatus);
    if (answeredStatus == 401)
        ShowRefusedToken();
    return address;
}

QString PageContext::WriteInputFile(const QString& prefix, const QString& extension,
                                    const QByteArray& bytes) {
    const QString folder = DataFolder() + QStringLiteral("inputs");
    // mkpath also succeeds when the folder already exists.
    if (!QDir().mkpath(folder))
        throw Error(QStringLiteral("Cannot create folder \"%1\"").arg(folder));
    // The time to the millisecond names it; a second file in the same millisecond
    // gets a number.
    const QString stem =
        folder + QLatin1Char('/') + prefix + QLatin1Char('-') +
        QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss-zzz"));
    QString path = stem + QLatin1Char('.') + extension;
    // The first name has no number, the second in the same millisecond ends in "-2", the third in
    // "-3".
    for (int n = 2; QFileInfo::exists(path); ++n)
        path = stem + QLatin1Char('-') + QString::number(n) + QLatin1Char('.') + extension;
    QString error;
    if (!SaveFileAtomically(path, bytes, error))
        throw Error(QStringLiteral("Cannot create file \"%1\": %2").arg(path, error));
    return path;
}

// Runs "complete" for succeeded jobs of one kind. The connection belongs to "receiver" and ends
// when that object is destroyed.
void PageContext::OnSucceeded(QObject* receiver, JobKind kind,
                              const std::function<void(const QString& output)>& complete) {
    connect(&runner, &JobRunner::succeeded, receiver,
            [this, kind, complete](const PredictionJob& job, const QString& output) {
                if (job.kind != kind)
                    return;
                // Must be set before complete runs, since ResultReady reports files against this
                // job.
                completing_ = job;
                Run([&] {
                    // The bar says so before the error is shown, and the error goes on
                    // to the window's general error display.
                    try {
                        complete(output);
                    } catch (...) {
                        runner.CompletionFailed(job);
                        throw;
                    }
                });
            });
}

// Meant to be called from within a completion, as ModelsPage::ShowFiles does; at other times it
// would report against the last job completed.
void PageContext::ResultReady(const QString& path, int n) {
    runner.ResultFileReady(completing_, n, path);
}

namespace {

// The dialogs are kept between calls, so the extension and filter are set afresh each time.
// Nothing is returned when the user dismisses the dialog.
std::optional<QString> ChooseFile(FileDialog& dialog, const QString& extension,
                                  const QString& filter) {
    dialog.SetDefaultExt(extension);
    dialog.SetFilter(filter);
    if (!dialog.Execute())
        return std::nullopt;
    return dialog.FileName();
}

} // namespace

std::optional<QString> PageContext::ChooseSaveFile(const QString& extension,
                                                   const QString& filter) {
    return ChooseFile(saveDialog_, extension, filter);
}

std::optional<QString> PageContext::ChooseOpenFile(const QString& extension,
                                                   const QString& filter) {
    return ChooseFile(openDialog_, extension, filter);
}

// Stops the sound and closes the player before telling the pages. The signal goes out even when
// nothing was playing, so a listener must accept it at any time.
void PageContext::StopSpeech() {
    speechPlayer.Stop();
    speechPlayer.Close();
    emit speechStopped();
}

} // namespace larkspan
