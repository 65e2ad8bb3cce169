#pragma once

#include <QString>

#include <functional>

namespace larkspan {

// One sound file in the system's media framework: what the speech player needs of it.
// The framework and its libraries are heavy, and only a played speech result needs
// them, so the implementation lives in a module of its own that the player loads on
// first use (see result_player.cpp); this header is all the two share, so it holds no
// Qt meta objects, only plain virtual calls and callbacks.
class PlaybackEngine {
public:
    enum class State {
        Other,     // nothing read yet, or reading, buffering, stalled
        Loaded,    // read and ready to play (or buffered)
        Invalid,   // the file cannot be played
        EndOfMedia // played to its end
    };

    // Called on the thread that made the engine, from its event loop.
    struct Events {
        std::function<void(State)> stateChanged;
        // `error` is the framework's error number, 0 for none.
        std::function<void(int error, const QString& text)> errorOccurred;
    };

    virtual ~PlaybackEngine() = default;
    // Starts reading the file; the state tells when it is done.
    virtual void SetSource(const QString& path) = 0;
    virtual State CurrentState() const = 0;
    virtual QString ErrorString() const = 0;
    virtual void Play() = 0;
    virtual void Stop() = 0;
};

// The module's one entry point, found by this name.
using CreatePlaybackEngineFunction = PlaybackEngine* (*)(PlaybackEngine::Events events);
inline constexpr char kCreatePlaybackEngineSymbol[] = "LarkspanCreatePlaybackEngine";

} // namespace larkspan
