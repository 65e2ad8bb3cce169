#pragma once

#include "modes/window_transport.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QWindow>

#include <memory>
#include <vector>

class QEvent;
class QWidget;

namespace larkspan {

// What the user's input does while the window waits for a request: it waits too, so
// that the handlers keep their order, except what leaves the wait. Escape ends the
// request; a click on a way out (the job strip's Cancel) reaches its button.
//
// During the wait the gate is an application event filter. It holds back the other
// input of the window system (keys, mouse, wheel, touch, shortcuts, input method) and,
// once the wait has ended, posts it back to where it was going, in its order: it then
// arrives after the handler that waited has returned, as if it had been typed then.
// A modal window opened during the wait (a box that a timer showed) runs an event
// loop of its own and gets its input as usual.
class WaitInputGate : public QObject, public WindowTransport::InputGate {
    Q_OBJECT
public:
    explicit WaitInputGate(WindowTransport& transport, QObject* parent = nullptr);
    ~WaitInputGate() override;

    // Clicks on `button` (while it shows and is enabled) get through during a wait.
    void AddWayOut(QWidget* button);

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

    WindowTransport& transport_;
    QList<QPointer<QWidget>> wayOuts_;
    std::vector<Held> held_;
    QPointer<QWindow> modalAtStart_;
    bool waiting_ = false;
    bool wayOutPressed_ = false; // a press went to a way out; its moves and release follow
};

} // namespace larkspan
