// The module that plays sound files through Qt Multimedia, loaded by the speech player
// when it first opens a file, so that the program starts without the media framework.

#include "modes/playback_engine.h"

#include <QAudioOutput>
#include <QMediaPlayer>
#include <QUrl>

namespace larkspan {
namespace {

PlaybackEngine::State StateOf(QMediaPlayer::MediaStatus status) {
    switch (status) {
    case QMediaPlayer::LoadedMedia:
    case QMediaPlayer::BufferedMedia:
        return PlaybackEngine::State::Loaded;
    case QMediaPlayer::InvalidMedia:
        return PlaybackEngine::State::Invalid;
    case QMediaPlayer::EndOfMedia:
        return PlaybackEngine::State::EndOfMedia;
    default:
        return PlaybackEngine::State::Other;
    }
}

class QtPlaybackEngine : public PlaybackEngine {
public:
    explicit QtPlaybackEngine(Events events) {
        player_.setAudioOutput(&output_);
        QObject::connect(&player_, &QMediaPlayer::mediaStatusChanged, &player_,
                         [events](QMediaPlayer::MediaStatus status) {
                             if (events.stateChanged)
                                 events.stateChanged(StateOf(status));
                         });
        QObject::connect(&player_, &QMediaPlayer::errorOccurred, &player_,
                         [events](QMediaPlayer::Error error, const QString& text) {
                             if (events.errorOccurred)
                                 events.errorOccurred(static_cast<int>(error), text);
                         });
    }
    ~QtPlaybackEngine() override {
        // Nothing is reported any more while the file is let go.
        player_.disconnect();
        player_.setSource(QUrl());
    }

    void SetSource(const QString& path) override { player_.setSource(QUrl::fromLocalFile(path)); }
    State CurrentState() const override { return StateOf(player_.mediaStatus()); }
    QString ErrorString() const override { return player_.errorString(); }
    void Play() override { player_.play(); }
    void Stop() override { player_.stop(); }

private:
    // The output is declared first so that it outlives the player that uses it.
    QAudioOutput output_;
    QMediaPlayer player_;
};

} // namespace
} // namespace larkspan

extern "C" Q_DECL_EXPORT larkspan::PlaybackEngine*
LarkspanCreatePlaybackEngine(larkspan::PlaybackEngine::Events events) {
    return new larkspan::QtPlaybackEngine(std::move(events));
}
