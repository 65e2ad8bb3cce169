#include "pages/page_context.h"

#include "lang/language.h"
#include "modes/box_text.h"
#include "modes/job_runner.h"
#include "modes/result_player.h"
#include "pages/api_settings_panel.h"
#include "platform/build_settings.h"
#include "platform/desktop.h"
#include "platform/widgets/general_error.h"
#include "replicate/text_tools.h"

#include <QApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScopeGuard>

namespace larkspan {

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

void PageContext::PlaySound() const {
    if (SystemSound* sound = Desktop().sound)
        sound->Play();
    else
        QApplication::beep();
}

bool PageContext::BeginSend(QPlainTextEdit* promptBox) {
    if (awaitToken)
        awaitToken();
    // Writing the field runs its change handler, which stores the trimmed token.
    QLineEdit* tokenField = api.tokenField;
    const QString token = TrimText(tokenField->text());
    if (token != tokenField->text())
        tokenField->setText(token);

    if (tokenField->text().isEmpty()) {
        api.ShowPanel();
        tokenField->setFocus();
        messages.ShowMessage(
            QStringLiteral("Please enter your credentials for ") + ServiceDomainName(),
            TranslateText(QStringLiteral("CREDENTIALS")), MessageDisplay::Icon::Information);
        return false;
    }
    if (promptBox->document()->isEmpty()) {
        promptBox->setFocus();
        messages.ShowMessage(QStringLiteral("Please enter any text."),
                             TranslateText(QStringLiteral("WARNING")),
                             MessageDisplay::Icon::Warning);
        return false;
    }
    QApplication::setOverrideCursor(Qt::BusyCursor);
    QCoreApplication::processEvents();
    return true;
}

std::optional<TReplicateResponse>
PageContext::SendPrompt(QPlainTextEdit* promptBox, JobKind kind,
                        const std::function<PredictionRequest(const QString& prompt)>& build) {
    if (!BeginSend(promptBox))
        return std::nullopt;
    const auto restorePointer = qScopeGuard([] { QApplication::restoreOverrideCursor(); });
    return runner.Submit(build(BoxText(promptBox)), kind);
}

void PageContext::OnSucceeded(QObject* receiver, JobKind kind,
                              const std::function<void(const QString& output)>& complete) {
    connect(&runner, &JobRunner::succeeded, receiver,
            [this, kind, complete](const PredictionJob& job, const QString& output) {
                if (job.kind == kind)
                    Run([&] { complete(output); });
            });
}

namespace {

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

void PageContext::StopSpeech() {
    speechPlayer.Stop();
    speechPlayer.Close();
    emit speechStopped();
}

} // namespace larkspan
