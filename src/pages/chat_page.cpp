#include "pages/chat_page.h"

#include "log/daily_log_load.h"
#include "log/daily_log_save.h"
#include "log/daily_log_writer.h"
#include "log/log_file.h"
#include "log/log_view.h"
#include "modes/chat_request.h"
#include "modes/file_dialogs.h"
#include "modes/growing_text.h"
#include "modes/job_runner.h"
#include "modes/run_aside.h"
#include "pages/api_settings_panel.h"
#include "pages/markdown_answer_view.h"
#include "pages/page_context.h"
#include "pages/page_controls.h"
#include "pages/settings_binding.h"
#include "pages/streamed_answer.h"
#include "platform/folder_probe.h"

#include <QAction>
#include <QClipboard>
#include <QComboBox>
#include <QDate>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSplitter>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace larkspan {
namespace {

const QString kAnyFileFilter = QStringLiteral("Any File (*.*)|*.*");
const QString kLogFolderKey = QStringLiteral("LogDirectory");
// The answer box's height at start: everything the prompt band leaves.
constexpr int kAnswerHeight = 520;
// What the empty answer box says while no API key is there, in the API settings'
// own words.
const QString kNoKeyHint = QStringLiteral("No API key yet: View \u2192 API Settings\u2026");
// Answers of at least this many characters are made into the log's entry on a thread of
// their own, while the window goes on drawing.
constexpr qsizetype kLogAsideChars = 256 * 1024;

} // namespace

ChatPage::ChatPage(PageContext& context, const Options& options, QWidget* parent)
    : QWidget(parent), context_(context), options_(options) {
    QVBoxLayout* layout = MakeColumn(this, 0);
    splitter = new QSplitter(Qt::Vertical, this);
    splitter->setOpaqueResize(true);
    splitter->setChildrenCollapsible(false);

    auto* band = new QWidget(splitter);
    auto* bandRow = new QHBoxLayout(band);
    bandRow->setContentsMargins(0, 0, 0, 0);
    bandRow->setSpacing(0);
    promptBox = MakeTextBox(QStringLiteral("Prompt"), band);
    sendButton = MakeSendButton(band);
    copyAnswerButton = new QToolButton(band);
    auto* buttons = MakeColumn(nullptr, 0);
    buttons->addWidget(sendButton, 1);
    buttons->addWidget(copyAnswerButton);
    bandRow->addWidget(promptBox, 1);
    bandRow->addLayout(buttons);

    BuildAnswerArea();
    splitter->addWidget(band);
    splitter->addWidget(answerStack);
    splitter->setStretchFactor(1, 1);
    splitter->setSizes({70, kAnswerHeight});
    layout->addWidget(splitter);
    BuildLogTab();

    context_.Handle(sendButton, &QPushButton::clicked, this, [this] { SendChat(); });
    context_.Handle(options_.saveLogs, &QAction::triggered, this, [this] { ChooseLogFolder(); });
    context_.Handle(copyAnswerAction, &QAction::triggered, this, [this] { CopyAnswer(); });
    context_.Handle(options_.answerMarkdown, &QAction::triggered, this,
                    [this] { ShowAnswerAsChosen(); });
    promptBox->installEventFilter(this);
    context_.settings.Bind(options_.enterKeySends, QStringLiteral("EnterKeyClicksSendButton"));
    context_.settings.Bind(options_.rememberConversation, QStringLiteral("RememberConversation"),
                           false);
    context_.settings.Bind(options_.answerMarkdown, QStringLiteral("AnswerMarkdown"), false);
    options_.streamAnswers->setChecked(true); // a missing key means on
    context_.settings.Bind(options_.streamAnswers, QStringLiteral("StreamAnswers"));
    streamedAnswer_ = new StreamedAnswer(context_, JobKind::Chat, options_.streamAnswers,
                                         [this](const QString& text) { growingAnswer_->Show(text); },
                                         this);
    ListenToJobs();
    ShowKeyHint();
}

void ChatPage::ShowKeyHint() {
    QLineEdit* key = context_.api.tokenField;
    const auto update = [this, key] {
        answerBox->setPlaceholderText(key->text().trimmed().isEmpty() ? kNoKeyHint : QString());
    };
    connect(key, &QLineEdit::textChanged, this, update);
    update();
}

void ChatPage::BuildAnswerArea() {
    answerStack = new QStackedWidget(splitter);
    answerBox = MakeTextBox(QStringLiteral("Answer"), answerStack);
    answerBox->setReadOnly(true);
    QPalette palette = answerBox->palette();
    palette.setColor(QPalette::Base, palette.color(QPalette::Button));
    answerBox->setPalette(palette);
    growingAnswer_ = new GrowingText(answerBox);

    answerView = new MarkdownAnswerView(answerStack);
    answerView->setAccessibleName(QStringLiteral("Formatted Answer"));
    answerView->setFont(answerBox->font());
    answerView->setPalette(palette);
    answerView->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    answerView->setTabChangesFocus(true);
    answerStack->addWidget(answerBox);
    answerStack->addWidget(answerView);

    copyAnswerAction = new QAction(QStringLiteral("Copy Answer"), this);
    copyAnswerAction->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_C));
    copyAnswerAction->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    addAction(copyAnswerAction);
    copyAnswerButton->setDefaultAction(copyAnswerAction);
    copyAnswerButton->setAccessibleName(copyAnswerAction->text());
    copyAnswerButton->setToolButtonStyle(Qt::ToolButtonTextOnly);
    copyAnswerButton->setFixedWidth(sendButton->minimumWidth());
}

void ChatPage::BuildLogTab() {
    logTab = new QWidget(this);
    logView = new TLogView(logTab);
    MakeColumn(logTab, 0)->addWidget(logView);
    dailyLog_ = new TDailyLogWriter(*logView, this);
}

void ChatPage::ListenToJobs() {
    JobRunner& runner = context_.runner;
    // The answer grows in the box while the model writes.
    connect(&runner, &JobRunner::outputRead, this,
            [this](const PredictionJob& job, const QString& output) {
                if (job.kind == JobKind::Chat)
                    streamedAnswer_->ShowPolled(job, output);
            });
    // Whatever mode started the job, its failure is shown here.
    connect(&runner, &JobRunner::failed, this,
            [this](const PredictionJob&, const QString& text) { growingAnswer_->Show(text); });
    connect(&runner, &JobRunner::fetchFailed, this,
            [this] { growingAnswer_->Show(QStringLiteral("ERROR")); });
    // What grows or fails is shown as it comes, in the answer box.
    connect(&runner, &JobRunner::outputRead, this, [this](const PredictionJob& job) {
        if (job.kind == JobKind::Chat)
            ShowPlainAnswer();
    });
    connect(&runner, &JobRunner::failed, this, [this] { ShowPlainAnswer(); });
    connect(&runner, &JobRunner::fetchFailed, this, [this] { ShowPlainAnswer(); });
    context_.OnSucceeded(this, JobKind::Chat, [this](const QString&) { CompleteChat(); });
}

void ChatPage::SendChat() {
    const ApiSettingsPanel& api = context_.api;
    QString sentPrompt;
    const auto response = context_.SendPrompt(
        promptBox, JobKind::Chat, [this, &api, &sentPrompt](const QString& prompt) {
            logView->LogPrompt(prompt);
            sentPrompt = prompt;
            ShowPlainAnswer();
            return ChatRequest(api.chatModelField->currentText(), PromptToSend(prompt),
                               api.temperatureField->text(), api.MaxTokens());
        });
    // The turn waits for its answer when the runner follows the prediction.
    if (response && !response->FID.isEmpty() && context_.runner.Job().id == response->FID)
        conversation_.Ask(response->FID, sentPrompt);
    if (response && !response->FStatus.isEmpty()) {
        streamedAnswer_->Open(*response);
        // Typing the next prompt replaces this one.
        promptBox->selectAll();
        promptBox->setFocus();
    }
}

QString ChatPage::PromptToSend(const QString& prompt) const {
    return options_.rememberConversation->isChecked() ? conversation_.Prompt(prompt) : prompt;
}

void ChatPage::CloseAnswerStream() {
    streamedAnswer_->Close();
}

QString ChatPage::AnswerText() const {
    return growingAnswer_->Text();
}

void ChatPage::CopyAnswer() {
    QGuiApplication::clipboard()->setText(AnswerText());
}

void ChatPage::ShowPlainAnswer() {
    answerFinished_ = false;
    ShowAnswerIn(answerBox);
}

void ChatPage::ShowFinishedAnswer(const QString& answer) {
    answerFinished_ = true;
    if (!options_.answerMarkdown->isChecked() ||
        answer.size() > MarkdownAnswerView::kLongestRendered)
        return;
    // Shown again as it was rendered last, when the option goes off and on.
    if (answer != renderedAnswer_) {
        answerView->ShowMarkdown(answer);
        renderedAnswer_ = answer;
    }
    ShowAnswerIn(answerView);
}

void ChatPage::ShowAnswerAsChosen() {
    if (answerFinished_ && options_.answerMarkdown->isChecked())
        ShowFinishedAnswer(AnswerText());
    else
        ShowAnswerIn(answerBox);
}

void ChatPage::ShowAnswerIn(QWidget* shown) {
    QWidget* hidden = answerStack->currentWidget();
    if (shown == hidden)
        return;
    // The keyboard stays with the answer.
    const bool focused = hidden->hasFocus();
    answerStack->setCurrentWidget(shown);
    if (focused)
        shown->setFocus();
}

void ChatPage::CompleteChat() {
    const QString answer = AnswerText();
    conversation_.Answer(context_.runner.Job().id, answer);
    ShowFinishedAnswer(answer);
    LogAnswer(answer);
    SaveDailyLog();
    context_.PlaySound();
}

void ChatPage::LogAnswer(const QString& answer) {
    const QByteArray lineBreak = logView->LineBreakBytes();
    const bool afterText = logView->length() > 0;
    QByteArray entry;
    const auto makeEntry = [&] { entry = TLogView::AnswerEntryBytes(answer, lineBreak, afterText); };
    if (answer.size() >= kLogAsideChars)
        RunAside(makeEntry);
    else
        makeEntry();
    logView->AppendEntryBytes(entry);
}

void ChatPage::FillStartPrompt() {
    promptBox->setPlainText(QStringLiteral("Hello"));
    promptBox->selectAll();
    promptBox->setFocus();
}

void ChatPage::SaveDailyLog() {
    if (!options_.saveLogs->isChecked())
        return;
    const QString folder = context_.settings.Settings().Read(kLogFolderKey, QString());
    if (folder.isEmpty())
        return;
    // The date of this moment: after midnight the whole log goes into the new day's file.
    // The writer appends the new entry where the file holds the rest of the log already.
    dailyLog_->Save(folder, QDate::currentDate());
}

void ChatPage::LoadDailyLog() {
    const QString folder = context_.settings.Settings().Read(kLogFolderKey, QString());
    if (folder.isEmpty() || !IsFolderWritable(folder))
        return;
    options_.saveLogs->setChecked(true);
    // What a copy of the program left when it was ended in the middle of a save.
    RemoveStaleDailyLogSaves(folder);
    const QString path = DailyLogPath(folder, QDate::currentDate());
    const QFileInfo file(path);
    if (!file.exists())
        return;
    if (file.size() > kLargeDailyLogBytes &&
        !context_.Confirm(LargeDailyLogQuestion(path, file.size()))) {
        // The file stays as it is: nothing is saved unless the option is switched on
        // again, and then this run's entries are appended to it, never replacing it.
        options_.saveLogs->setChecked(false);
        dailyLog_->KeepFile(path);
        return;
    }
    const DailyLogLoad load = LoadDailyLogFile(path, *logView);
    if (load.holdsViewText)
        dailyLog_->FileHoldsView(path, *load.stamp);
}

void ChatPage::ChooseLogFolder() {
    SettingsAccess& settings = context_.settings.Settings();
    // The menu has already toggled the tick: unticked now means the option was on.
    if (!options_.saveLogs->isChecked()) {
        settings.Write(kLogFolderKey, QString());
        return;
    }
    // The option stays off unless a folder is confirmed.
    options_.saveLogs->setChecked(false);
    const std::optional<QString> folder = ChooseFolder(window(), lastLogFolder_);
    if (!folder)
        return;
    lastLogFolder_ = *folder;
    options_.saveLogs->setChecked(true);
    settings.Write(kLogFolderKey, *folder);
}

void ChatPage::NewSession() {
    answerBox->clear();
    ShowPlainAnswer();
    conversation_.Clear();
}

void ChatPage::LoadPrompt() {
    const std::optional<QString> path =
        context_.ChooseOpenFile(QStringLiteral("txt"), kAnyFileFilter);
    if (!path)
        return;
    // Read first: a file that cannot be read leaves the box as it was.
    const QString text = ReadTextFile(*path);
    promptBox->setPlainText(WithCrLfLineBreaks(text));
    conversation_.Clear();
}

void ChatPage::SaveText(bool answer) {
    const std::optional<QString> path =
        context_.ChooseSaveFile(QStringLiteral("txt"), kAnyFileFilter);
    if (path)
        SaveTextFile(*path, answer ? AnswerText() : JoinLogLines(logView->Lines()));
}

bool ChatPage::PromptKeyPress(const QKeyEvent* event) {
    // Enter, with or without Shift; other keys and combinations reach the box.
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    const Qt::KeyboardModifiers modifiers =
        event->modifiers() & ~(Qt::KeypadModifier | Qt::ShiftModifier);
    if (!enter || modifiers != Qt::NoModifier || !options_.enterKeySends->isChecked())
        return false;
    sendButton->click();
    return true;
}

bool ChatPage::eventFilter(QObject* watched, QEvent* event) {
    if (watched == promptBox && event->type() == QEvent::KeyPress) {
        bool consumed = false;
        context_.Run([&] { consumed = PromptKeyPress(static_cast<QKeyEvent*>(event)); });
        return consumed;
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace larkspan
