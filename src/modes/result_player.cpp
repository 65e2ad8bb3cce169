#include "modes/result_player.h"

#include "platform/error.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QLibrary>
#include <QTimer>

namespace larkspan {
namespace {

// How long Open waits for the player to read the file before it gives up.
constexpr int kOpenTimeoutMs = 30000;

using State = PlaybackEngine::State;

bool IsLoadFinished(State state) {
    return state == State::Loaded || state == State::Invalid;
}

// The playback module sits beside the program in the build, and in the program's
// library folder when installed.
CreatePlaybackEngineFunction LoadPlaybackModule(QString& error) {
    const QString programFolder = QCoreApplication::applicationDirPath();
    const QString name = QStringLiteral(LARKSPAN_MEDIA_MODULE);
    for (const QString& folder :
         {programFolder, programFolder + QStringLiteral("/../lib/larkspan")}) {
        const QString path = QDir(folder).filePath(name);
        if (!QFile::exists(path))
            continue;
        // Loaded once and kept for the rest of the run.
        QLibrary module(path);
        if (auto create = reinterpret_cast<CreatePlaybackEngineFunction>(
                module.resolve(kCreatePlaybackEngineSymbol)))
            return create;
        error = module.errorString();
        return nullptr;
    }
    error = QStringLiteral("%1 was not found beside the program.").arg(name);
    return nullptr;
}

// The engine for one file, from the module loaded on first use.
std::unique_ptr<PlaybackEngine> MakeEngine(PlaybackEngine::Events events) {
    static QString loadError;
    static const CreatePlaybackEngineFunction create = LoadPlaybackModule(loadError);
    if (!create)
        throw Error(QStringLiteral("The sound player could not be loaded: %1").arg(loadError));
    return std::unique_ptr<PlaybackEngine>(create(std::move(events)));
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
    player_.reset();
    open_ = false;
    // Closed by a handler that ran while Open waited: the wait ends.
    if (openWait_)
        openWait_->quit();
}

void AudioPlayer::SetFileName(const QString& path) {
    fileName_ = path;
}

void AudioPlayer::Open() {
    Close();
    if (fileName_.isEmpty())
        throw Error(QStringLiteral("No file to play."));

    PlaybackEngine::Events events;
    events.stateChanged = [this](State state) {
        if (state == State::EndOfMedia && playing_)
            EndPlayback(Outcome::Successful);
        if (openWait_ && IsLoadFinished(state))
            openWait_->quit();
    };
    events.errorOccurred = [this](int error, const QString& text) {
        if (openWait_) {
            if (openMessage_.isEmpty())
                openMessage_ = text;
            openWait_->quit();
        }
        if (error != 0 && playing_)
            EndPlayback(Outcome::Failed);
    };
    player_ = MakeEngine(std::move(events));

    openMessage_.clear();
    opening_ = true;
    {
        // Reading the file's header takes the player a moment on its own threads. The
        // wait lets the window repaint; input waits until the file is open.
        QEventLoop loop;
        QTimer timeout;
        timeout.setSingleShot(true);
        connect(&timeout, &QTimer::timeout, &loop, &QEventLoop::quit);
        // Errors reported while the file is being set count as well.
        openWait_ = &loop;
        player_->SetSource(fileName_);
        if (player_ && !IsLoadFinished(player_->CurrentState())) {
            timeout.start(kOpenTimeoutMs);
            loop.exec(QEventLoop::ExcludeUserInputEvents);
        }
        openWait_ = nullptr;
    }
    opening_ = false;
    if (!player_)
        throw Error(QStringLiteral("The file was closed while it was being opened."));

    if (player_->CurrentState() != State::Loaded) {
        QString message = openMessage_;
        if (message.isEmpty() && player_->CurrentState() == State::Invalid)
            message = player_->ErrorString();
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
    player_->Play();
}

void AudioPlayer::Stop() {
    if (!playing_)
        return;
    if (player_)
        player_->Stop();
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
