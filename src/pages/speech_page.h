#pragma once

#include "modes/result_player.h"

#include <QWidget>

class QComboBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;

namespace larkspan {

class InputFileField;
class PageContext;
class PlayBar;

// Text to speech: the text, a sample voice or the address of a recording to imitate
// (with its language), SEND, and a bar to play and save the speech that arrives.
class SpeechPage : public QWidget {
    Q_OBJECT
public:
    explicit SpeechPage(PageContext& context, QWidget* parent = nullptr);

    void SendSpeech();
    // Start-up: the sample text in the text box.
    void FillStartText();
    // Plays the speech, or stops it while it plays.
    void PlaySpeech();
    void UseSampleVoice();
    void UseClonedVoice();
    // Copies the speech that arrived into the inputs folder and makes it the recording
    // to clone (a local file, uploaded at SEND).
    void UseSpeechAsVoice();

    QPlainTextEdit* textBox = nullptr;
    QPushButton* sendButton = nullptr;
    QRadioButton* sampleVoiceChoice = nullptr;
    QComboBox* voiceList = nullptr;
    QRadioButton* cloneVoiceChoice = nullptr;
    InputFileField* recordingInput = nullptr;
    QLineEdit* recordingField = nullptr; // recordingInput's field
    QComboBox* languageList = nullptr;
    PlayBar* playBar = nullptr;
    // Shown once a speech has arrived: makes it the recording to clone.
    QPushButton* useAsVoiceButton = nullptr;

private:
    QLayout* BuildVoiceChoices();
    void ShowPlayButton(bool playing);
    void PlaybackEnded(AudioPlayer::Outcome outcome);

    PageContext& context_;
};

} // namespace larkspan
