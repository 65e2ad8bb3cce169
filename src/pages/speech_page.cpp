/*
 * Builds the text-to-speech page and turns its controls into a prediction request. SendSpeech()
 * gives SendPrompt a builder that gathers the voice choice, the language and the recording. The
 * play bar supplies the path of the result, which can be played or copied back as the recording to
 * clone. The caption of the play button doubles as the playing state, so ShowPlayButton() has to
 * keep it in step with the player.
 */
#include "pages/speech_page.h"

#include "modes/media_requests.h"
#include "modes/voices.h"
#include "pages/input_file_field.h"
#include "pages/page_context.h"
#include "pages/page_controls.h"
#include "pages/play_bar.h"

#include <QComboBox>
#include <QFile>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace larkspan {
namespace {

const PlayBar::ResultFile kSpeechFile{QStringLiteral("temp.wav"), QStringLiteral("wav"),
                                      QStringLiteral("Wav File (*.wav)|*.wav")};

// The dash is an escape in a narrow literal, so fromUtf8() reads it rightly only when the
// compiler's execution character set is UTF-8.
const QString kSpeechText = QString::fromUtf8(
    "Hello, my name is Suno. And, uh \u2014 and I like pizza. But I also have other "
    "interests such as playing tic tac toe.");

} // namespace

SpeechPage::SpeechPage(PageContext& context, QWidget* parent) : QWidget(parent), context_(context) {
    QVBoxLayout* layout = MakeColumn(this, 4);

    auto* top = new QHBoxLayout;
    top->setSpacing(0);
    textBox = MakeTextBox(QStringLiteral("Text"), this);
    sendButton = MakeSendButton(this);
    top->addWidget(textBox, 1);
    top->addWidget(sendButton);
    layout->addLayout(top, 1);
    // Creates the radio buttons and the "Use as voice" button that the connections below refer to,
    // so it has to run before them.
    layout->addLayout(BuildVoiceChoices());
    playBar = new PlayBar(context_, JobKind::Audio, kSpeechFile, this);
    layout->addWidget(playBar);

    context_.Handle(sendButton, &QPushButton::clicked, this, [this] { SendSpeech(); });
    context_.Handle(sampleVoiceChoice, &QRadioButton::clicked, this, [this] { UseSampleVoice(); });
    context_.Handle(cloneVoiceChoice, &QRadioButton::clicked, this, [this] { UseClonedVoice(); });
    context_.Handle(playBar->playButton, &QPushButton::clicked, this, [this] { PlaySpeech(); });
    // The stop branch of PlaySpeech() leaves the caption alone; the button turns back to "Play"
    // when this signal arrives.
    connect(&context_, &PageContext::speechStopped, this, [this] { ShowPlayButton(false); });
    context_.Handle(useAsVoiceButton, &QPushButton::clicked, this, [this] { UseSpeechAsVoice(); });
    // After the play bar's own completion, which downloads the speech.
    context_.OnSucceeded(this, JobKind::Audio, [this](const QString&) {
        // The file itself is tested, since a job that succeeded does not prove that its speech is
        // on disk; without the file the button is hidden again.
        useAsVoiceButton->setVisible(QFileInfo::exists(playBar->FilePath()));
    });
}

QLayout* SpeechPage::BuildVoiceChoices() {
    auto* choices = new QGridLayout;
    choices->setContentsMargins(4, 0, 4, 0);
    sampleVoiceChoice = new QRadioButton(QStringLiteral("Sample Voice:"), this);
    voiceList = MakeList(SampleVoices(), this);
    LimitListRows(voiceList, 20);
    // Matches the clone choice ticked below. setChecked() emits no clicked signal, so
    // UseClonedVoice() does not run during construction and the starting state has to be set here.
    voiceList->setEnabled(false);
    cloneVoiceChoice = new QRadioButton(QStringLiteral("Clone Voice URL:"), this);
    // Both radio buttons have this page as their parent, so Qt treats them as one exclusive group
    // and ticking one clears the other.
    cloneVoiceChoice->setChecked(true);
    recordingInput = new InputFileField(context_, InputFileField::Kind::Recording,
                                        SampleRecordingAddress(), this);
    recordingInput->WatchPage(this);
    recordingField = recordingInput->field;
    useAsVoiceButton = new QPushButton(QStringLiteral("Use as voice"), this);
    useAsVoiceButton->setVisible(false);
    languageList = MakeList(SpeechLanguages(), this);
    LimitListRows(languageList, 20);
    languageList->setCurrentText(QStringLiteral("English [en]"));
    choices->addWidget(sampleVoiceChoice, 0, 0);
    choices->addWidget(voiceList, 0, 1, Qt::AlignLeft);
    choices->addWidget(cloneVoiceChoice, 1, 0);
    choices->addWidget(useAsVoiceButton, 0, 2, Qt::AlignRight);
    choices->addWidget(recordingInput, 1, 1);
    choices->addWidget(languageList, 1, 2);
    choices->setColumnStretch(1, 1);
    return choices;
}

void SpeechPage::FillStartText() {
    textBox->setPlainText(kSpeechText);
}

void SpeechPage::SendSpeech() {
    context_.SendPrompt(textBox, JobKind::Audio, [this](const QString& text) {
        SpeechChoice choice;
        choice.sampleVoice = sampleVoiceChoice->isChecked();
        choice.voice = voiceList->currentText();
        choice.language = languageList->currentText();
        if (!choice.sampleVoice) {
            // The address is worked out only for a voice to clone. When there is none, the builder
            // returns an empty optional and no SpeechRequest is made.
            const std::optional<QString> recording = context_.InputAddress(recordingField->text());
            if (!recording)
                return std::optional<PredictionRequest>();
            choice.recordingAddress = *recording;
        } else {
            // With a sample voice the field's text goes in as it stands, without InputAddress, so
            // a recording that gives no address does not hold back the request.
            choice.recordingAddress = recordingField->text();
        }
        return std::optional(SpeechRequest(choice, text));
    });
}

// Together with UseClonedVoice() this keeps one side usable at a time: the voice list, or the
// recording and its language.
void SpeechPage::UseSampleVoice() {
    voiceList->setEnabled(true);
    recordingInput->setEnabled(false);
    languageList->setEnabled(false);
}

// Sets the enabled states but not the radio button, so a caller other than the button's click
// handler has to tick it first.
void SpeechPage::UseClonedVoice() {
    voiceList->setEnabled(false);
    recordingInput->setEnabled(true);
    languageList->setEnabled(true);
}

void SpeechPage::UseSpeechAsVoice() {
    QFile speech(playBar->FilePath());
    // A speech that cannot be opened ends here with a sound; the recording field and the voice
    // choice stay as they were.
    if (!speech.open(QIODevice::ReadOnly)) {
        context_.PlaySound();
        return;
    }
    const QByteArray bytes = speech.readAll();
    // The field gets what WriteInputFile returns for the copy, not the play bar's own path, so the
    // chosen voice does not depend on the result file.
    recordingField->setText(
        context_.WriteInputFile(QStringLiteral("voice"), QStringLiteral("wav"), bytes));
    // Ticking from code emits no clicked signal, hence the direct call that follows.
    cloneVoiceChoice->setChecked(true);
    UseClonedVoice();
}

void SpeechPage::PlaySpeech() {
    QPushButton* button = playBar->playButton;
    // Any caption other than "Play" is taken to mean that a speech is playing, so rewording the
    // caption in ShowPlayButton() means changing this test too.
    if (button->text() != QLatin1String("Play")) {
        context_.StopSpeech();
        return;
    }
    const QString file = playBar->FilePath();
    if (!QFileInfo::exists(file)) {
        context_.PlaySound();
        return;
    }
    AudioPlayer& player = context_.speechPlayer;
    // The player belongs to the context and is used again for each playback, so what it held is
    // closed before the next file is named and opened.
    player.Close();
    player.SetFileName(file);
    player.Open();
    player.Play([this](AudioPlayer::Outcome outcome) {
        context_.Run([this, outcome] { PlaybackEnded(outcome); });
    });
    // An exception from Open() or Play() skips this line, and the button then keeps its "Play"
    // caption.
    ShowPlayButton(true);
}

void SpeechPage::ShowPlayButton(bool playing) {
    QPushButton* button = playBar->playButton;
    button->setText(playing ? QStringLiteral("Stop") : QStringLiteral("Play"));
    button->setIcon(ProgramPicture(playing ? QStringLiteral("stop") : QStringLiteral("play")));
}

void SpeechPage::PlaybackEnded(AudioPlayer::Outcome outcome) {
    // A playback ended by Stop (or replaced by a new one) changes nothing further.
    if (outcome == AudioPlayer::Outcome::Successful)
        context_.StopSpeech();
}

} // namespace larkspan
