#pragma once

#include "modes/playback_engine.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>

class QEventLoop;

namespace larkspan {

// The player of the speech results: one file at a time, played in the background.
//
// Open, Stop and Close return when they are done. Play returns at once; the end of
// each playback is reported exactly once to the notification given to Play, on the
// thread of the player (the window's event thread), never from inside a call of the
// player's own methods:
//   Successful  the file has played to its end;
//   Superseded  a new Play started before it ended;
//   Aborted     Stop or Close ended it;
//   Failed      the player gave up with an error while it played.
class AudioPlayer : public QObject {
    Q_OBJECT
public:
    enum class Outcome { Successful, Superseded, Aborted, Failed };
    using Notification = std::function<void(Outcome)>;

    explicit AudioPlayer(QObject* parent = nullptr);
    ~AudioPlayer() override;

    // Releases the open file, ending its playback; nothing happens when nothing is open.
    void Close();
    // The file that the next Open opens.
    void SetFileName(const QString& path);
    QString FileName() const { return fileName_; }
    // Opens the file and keeps it open until Close. Throws larkspan::Error with the
    // player's message when the file cannot be opened (missing, not a sound, ...).
    void Open();
    bool IsOpen() const { return open_; }
    // True while Open waits for the file to be read; events of the window (a timer's
    // tick) may run meanwhile and must not use the player then.
    bool Opening() const { return opening_; }
    // Starts playing the open file and returns without waiting. A failure to start is
    // not reported here: it ends the playback with the outcome Failed.
    void Play(Notification notify);
    bool IsPlaying() const { return playing_; }
    // Ends the running playback (reported as Aborted); nothing when none is running.
    void Stop();

private:
    void EndPlayback(Outcome outcome);

    std::unique_ptr<PlaybackEngine> player_; // the open file's player; none while closed
    QEventLoop* openWait_ = nullptr;         // Open's wait for the file, while it runs
    QString openMessage_;                    // the first error reported during that wait
    QString fileName_;
    bool open_ = false;
    bool opening_ = false;
    bool playing_ = false;
    Notification notify_;
};

} // namespace larkspan
