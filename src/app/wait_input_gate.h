#pragma once

#include "modes/window_transport.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QWindow>

#include <functional>
#include <memory>
#include <vector>

class QEvent;
class QTimer;
class QWidget;

namespace larkspan {

// What the user's input does while the window waits for a request: it waits too, so
// that the handlers keep their order, except what leaves the wait. Escape ends the
// request (a poll it ends quietly, see SetQuietEnd); a click on a way out (the job
// strip's Cancel) reaches its button.
//
// From the start of a wait the gate is an application event filter. It holds back the
// other input of the window system (keys, mouse, wheel, touch, shortcuts, input method)
// and gives it back, in its order, only once the handler that waited has returned and
// every box it opened meanwhile has closed (RunningHandlers() below the count at the
// start of the wait, and the event loop back at the wait's level): it then arrives as
// if it had been typed then, never in a box that opened after the wait. Input typed
// after the wait, while the handler still runs, joins it. A modal window opened
// meanwhile (a box) gets its own input as usual.
class WaitInputGate : public QObject, public WindowTransport::InputGate {
    Q_OBJECT
public:
    explicit WaitInputGate(WindowTransport& transport, QObject* parent = nullptr);
    ~WaitInputGate() override;

    // Clicks on `button` (while it shows and is enabled) get through during a wait.
    void AddWayOut(QWidget* button);
    // Escape first offers the wait to `endQuietly`, which ends it without a word and
    // returns true when it can (a poll); otherwise Escape aborts the request.
    void SetQuietEnd(std::function<bool()> endQuietly) { quietEnd_ = std::move(endQuietly); }

    // True from the start of a wait until the held input has been given back.
    bool Holding() const { return holding_; }

    void WaitBegins() override;
    void WaitEnds() override;

signals:
    // A wait has begun (true) or ended (false).
    void waitChanged(bool waiting);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Held {
        QPointer<QObject> receiver;
        std::unique_ptr<QEvent> event;
    };

    bool FilterWindowInput(QWindow* window, QEvent* event);
    bool ReachesWayOut(QWindow* window, QEvent* event);
    void Hold(QObject* receiver, const QEvent* event);
    bool HandlerHasReturned() const;
    void GiveBackWhenDone();

    WindowTransport& transport_;
    QList<QPointer<QWidget>> wayOuts_;
    std::vector<Held> held_;
    std::function<bool()> quietEnd_;
    QTimer* giveBack_;
    QPointer<QWindow> modalAtStart_;
    int handlersAtStart_ = 0; // RunningHandlers() when the holding began
    int loopLevelAtStart_ = 0;
    bool waiting_ = false;
    bool holding_ = false;
    bool wayOutPressed_ = false; // a press went to a way out; its moves and release follow
};

} // namespace larkspan
