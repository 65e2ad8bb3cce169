#include "app/wait_input_gate.h"

#include "platform/widgets/general_error.h"

#include <QApplication>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QThread>
#include <QTimer>
#include <QWidget>

namespace larkspan {
namespace {

// How often the gate looks again whether the handler that waited has returned, while
// it has not (a box it opened is still open).
constexpr int kGiveBackCheckMs = 20;

int LoopLevel() {
    return QThread::currentThread()->loopLevel();
}

bool IsEscape(const QEvent* event) {
    return static_cast<const QKeyEvent*>(event)->key() == Qt::Key_Escape;
}

bool IsMouse(QEvent::Type type) {
    return type == QEvent::MouseButtonPress || type == QEvent::MouseButtonRelease ||
           type == QEvent::MouseButtonDblClick || type == QEvent::MouseMove;
}

// The input that the window system delivers to a window (QGuiApplication sends it to
// the QWindow first, which hands it on to its widgets).
bool IsWindowInput(QEvent::Type type) {
    switch (type) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::Wheel:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TouchCancel:
    case QEvent::TabletPress:
    case QEvent::TabletMove:
    case QEvent::TabletRelease:
    case QEvent::ContextMenu:
    case QEvent::NativeGesture:
        return true;
    default:
        return false;
    }
}

QWidget* WidgetOfWindow(const QWindow* window) {
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (widget->windowHandle() == window)
            return widget;
    return nullptr;
}

} // namespace

WaitInputGate::WaitInputGate(WindowTransport& transport, QObject* parent)
    : QObject(parent), transport_(transport), giveBack_(new QTimer(this)) {
    giveBack_->setSingleShot(true);
    connect(giveBack_, &QTimer::timeout, this, &WaitInputGate::GiveBackWhenDone);
}

WaitInputGate::~WaitInputGate() {
    if (holding_)
        qApp->removeEventFilter(this);
}

void WaitInputGate::AddWayOut(QWidget* button) {
    wayOuts_.append(button);
}

void WaitInputGate::WaitBegins() {
    waiting_ = true;
    giveBack_->stop();
    // A second wait of the same handler (an upload, then the start of the prediction)
    // goes on holding, with what the first one held.
    if (!holding_) {
        holding_ = true;
        modalAtStart_ = QGuiApplication::modalWindow();
        handlersAtStart_ = RunningHandlers();
        loopLevelAtStart_ = LoopLevel();
        qApp->installEventFilter(this);
    }
    emit waitChanged(true);
}

void WaitInputGate::WaitEnds() {
    waiting_ = false;
    emit waitChanged(false);
    // Not before the handler that waited has returned: a timer of the event loop.
    giveBack_->start(0);
}

bool WaitInputGate::HandlerHasReturned() const {
    const bool handlerDone = handlersAtStart_ == 0 || RunningHandlers() < handlersAtStart_;
    return handlerDone && LoopLevel() <= loopLevelAtStart_;
}

void WaitInputGate::GiveBackWhenDone() {
    if (waiting_)
        return; // WaitEnds starts the timer again
    if (!HandlerHasReturned()) {
        giveBack_->start(kGiveBackCheckMs);
        return;
    }
    qApp->removeEventFilter(this);
    holding_ = false;
    wayOutPressed_ = false;
    // Posted in their order; a wait that begins before they arrive holds them again.
    for (Held& held : held_)
        if (held.receiver)
            QCoreApplication::postEvent(held.receiver, held.event.release());
    held_.clear();
}

bool WaitInputGate::eventFilter(QObject* watched, QEvent* event) {
    // A modal window that opened since the holding began has its own event loop on top
    // of the wait's; the window it blocks gets nothing anyway.
    if (QGuiApplication::modalWindow() != modalAtStart_)
        return false;
    switch (event->type()) {
    case QEvent::ShortcutOverride:
        // Escape is no shortcut while input is held: it reaches the window as a key press.
        if (IsEscape(event)) {
            event->accept();
            return true;
        }
        return false; // a shortcut it matches arrives as a Shortcut event, held below
    case QEvent::Shortcut:
    case QEvent::InputMethod:
        Hold(watched, event);
        return true;
    default:
        break;
    }
    if (!watched->isWindowType() || !IsWindowInput(event->type()))
        return false;
    return FilterWindowInput(static_cast<QWindow*>(watched), event);
}

bool WaitInputGate::FilterWindowInput(QWindow* window, QEvent* event) {
    const QEvent::Type type = event->type();
    const bool escape = (type == QEvent::KeyPress || type == QEvent::KeyRelease) && IsEscape(event);
    // Escape during the wait leaves it; its release is dropped, also after the wait.
    if (escape && (waiting_ || type == QEvent::KeyRelease)) {
        if (type == QEvent::KeyPress && !(quietEnd_ && quietEnd_()))
            transport_.Abort();
        return true;
    }
    // A click on a way out that began during the wait ends there too.
    if ((waiting_ || wayOutPressed_) && ReachesWayOut(window, event))
        return false;
    Hold(window, event);
    return true;
}

bool WaitInputGate::ReachesWayOut(QWindow* window, QEvent* event) {
    if (!IsMouse(event->type()))
        return false;
    const auto* mouse = static_cast<const QMouseEvent*>(event);
    if (wayOutPressed_) {
        if (event->type() == QEvent::MouseButtonRelease && mouse->buttons() == Qt::NoButton)
            wayOutPressed_ = false;
        return true;
    }
    const QWidget* top = WidgetOfWindow(window);
    const QWidget* under = top ? top->childAt(mouse->position().toPoint()) : nullptr;
    if (!under)
        return false;
    for (const QPointer<QWidget>& wayOut : wayOuts_) {
        if (!wayOut || !wayOut->isVisible() || !wayOut->isEnabled())
            continue;
        if (under == wayOut || wayOut->isAncestorOf(under)) {
            if (event->type() == QEvent::MouseButtonPress)
                wayOutPressed_ = true;
            return true;
        }
    }
    return false;
}

void WaitInputGate::Hold(QObject* receiver, const QEvent* event) {
    // Of a run of moves only the last one matters.
    if (event->type() == QEvent::MouseMove && !held_.empty() &&
        held_.back().event->type() == QEvent::MouseMove && held_.back().receiver == receiver) {
        held_.back().event.reset(event->clone());
        return;
    }
    held_.push_back({receiver, std::unique_ptr<QEvent>(event->clone())});
}

} // namespace larkspan
