#include "modes/result_player.h"

#include "platform/error.h"

#include <QAudioOutput>
#include <QEventLoop>
#include <QMediaPlayer>
#include <QPointer>
#include <QTimer>
#include <QUrl>

namespace larkspan {
namespace {

// How long Open waits for the player to read the file before it gives up.
constexpr int kOpenTimeoutMs = 30000;

bool IsLoadFinished(QMediaPlayer::MediaStatus status) {
    return status == QMediaPlayer::LoadedMedia || status == QMediaPlayer::BufferedMedia ||
           status == QMediaPlayer::InvalidMedia;
}

} // namespace

AudioPlayer::AudioPlayer(QObject* parent) : QObject(parent) {}

AudioPlayer::~AudioPlayer() {
    // A playback still running is not reported any more.
    notify_ = nullptr;
    Close();
}

void AudioPlayer::Close() {
    if (!player_)
        return;
    Stop();
    // Each file gets a player of its own: a player keeps reporting errors of its
    // earlier file for a while, which must not reach the next one.
    player_->disconnect(this);
    player_->setSource(QUrl());
    delete player_;
    player_ = nullptr;
    open_ = false;
}

void AudioPlayer::SetFileName(const QString& path) {
    fileName_ = path;
}

void AudioPlayer::Open() {
    Close();
    if (fileName_.isEmpty())
        throw Error(QStringLiteral("No file to play."));

    player_ = new QMediaPlayer(this);
    player_->setAudioOutput(new QAudioOutput(player_));
    connect(player_, &QMediaPlayer::mediaStatusChanged, this,
            [this](QMediaPlayer::MediaStatus status) {
                if (status == QMediaPlayer::EndOfMedia && playing_)
                    EndPlayback(Outcome::Successful);
            });
    connect(player_, &QMediaPlayer::errorOccurred, this, [this](QMediaPlayer::Error error) {
        if (error != QMediaPlayer::NoError && playing_)
            EndPlayback(Outcome::Failed);
    });

    QString message;
    opening_ = true;
    {
        // Reading the file's header takes the player a moment on its own threads. The
        // wait lets the window repaint; input waits until the file is open.
        QEventLoop loop;
        QTimer timeout;
        timeout.setSingleShot(true);
        const auto quit = [&loop] {
            loop.quit();
        };
        connect(player_, &QMediaPlayer::mediaStatusChanged, &loop,
                [&](QMediaPlayer::MediaStatus status) {
                    if (IsLoadFinished(status))
                        quit();
                });
        connect(player_, &QMediaPlayer::errorOccurred, &loop,
                [&](QMediaPlayer::Error, const QString& text) {
                    if (message.isEmpty())
                        message = text;
                    quit();
                });
        connect(&timeout, &QTimer::timeout, &loop, quit);
        // Closed meanwhile by a handler that ran during the wait.
        connect(player_, &QObject::destroyed, &loop, quit);
        player_->setSource(QUrl::fromLocalFile(fileName_));
        if (!IsLoadFinished(player_->mediaStatus())) {
            timeout.start(kOpenTimeoutMs);
            loop.exec(QEventLoop::ExcludeUserInputEvents);
        }
    }
    opening_ = false;
    if (!player_)
        throw Error(QStringLiteral("The file was closed while it was being opened."));

    const QMediaPlayer::MediaStatus status = player_->mediaStatus();
    if (status != QMediaPlayer::LoadedMedia && status != QMediaPlayer::BufferedMedia) {
        if (message.isEmpty() && status == QMediaPlayer::InvalidMedia)
            message = player_->errorString();
        if (message.isEmpty())
            message = QStringLiteral("The file could not be opened for playing.");
        Close();
        throw Error(message);
    }
    open_ = true;
}

void AudioPlayer::Play(Notification notify) {
    if (playing_)
        EndPlayback(Outcome::Superseded);
    notify_ = std::move(notify);
    playing_ = true;
    if (!open_ || !player_) {
        EndPlayback(Outcome::Failed);
        return;
    }
    player_->play();
}

void AudioPlayer::Stop() {
    if (!playing_)
        return;
    if (player_)
        player_->stop();
    EndPlayback(Outcome::Aborted);
}

void AudioPlayer::EndPlayback(Outcome outcome) {
    playing_ = false;
    Notification notify = std::move(notify_);
    notify_ = nullptr;
    if (!notify)
        return;
    // Reported from the event loop, so that a handler of the report may use the
    // player freely.
    QMetaObject::invokeMethod(
        this, [notify = std::move(notify), outcome] { notify(outcome); }, Qt::QueuedConnection);
}

} // namespace larkspan
