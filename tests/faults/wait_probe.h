#pragma once

// Looks at the main window while one of its requests is held up by the service: does
// the window still answer, and how soon after Escape does the wait end.

#include "app/main_window.h"
#include "modes/window_transport.h"

#include <QElapsedTimer>
#include <QEvent>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <QtTest>

#include <functional>
#include <utility>

namespace larkspan::test {

// Every 20 ms the probe asks whether the window's transport has a request under way
// that the service holds (`held` says the held request has reached the service: on a
// loaded computer an ordinary request, such as the window's first with its TLS
// handshake, may also be under way for a while, and must not be taken for it).
// Once one has waited for kHeldMs (a loopback answer takes a few milliseconds), it posts
// a zero-timer and asks `painted` to repaint, and notes whether both happen while the
// request still waits. A little later it presses Escape in the window, as a person who
// wants out would, and then notes when the wait has ended.
class WaitProbe : public QObject {
public:
    static constexpr int kHeldMs = 400;
    static constexpr int kEscapeAfterMs = 200; // after the zero-timer was posted

    WaitProbe(TAppForm& form, QWidget* painted, std::function<bool()> held)
        : form_(form), painted_(painted), heldByService_(std::move(held)) {
        painted_->installEventFilter(this);
        connect(&look_, &QTimer::timeout, this, [this] { Look(); });
        look_.start(20);
    }
    ~WaitProbe() override {
        if (painted_)
            painted_->removeEventFilter(this);
    }

    bool Acted() const { return clock_.isValid(); }
    // Milliseconds from posting to the zero-timer's firing and to the repaint; -1 when
    // it did not happen while the request was waiting.
    qint64 zeroTimerMs = -1;
    qint64 paintMs = -1;
    // Milliseconds from Escape to the end of the wait; -1 until it has ended.
    qint64 escapeToEndMs = -1;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == painted_ && event->type() == QEvent::Paint && Acted() && paintMs < 0 &&
            escapeAt_ < 0 && Waiting())
            paintMs = clock_.elapsed();
        return QObject::eventFilter(watched, event);
    }

private:
    bool Waiting() const { return form_.Transport().InFlight(); }

    void Look() {
        if (!Waiting()) {
            held_.invalidate();
            if (escapeAt_ >= 0 && escapeToEndMs < 0)
                escapeToEndMs = clock_.elapsed() - escapeAt_;
            return;
        }
        if (!held_.isValid()) {
            if (!heldByService_())
                return;
            held_.start();
        }
        if (!Acted() && held_.elapsed() >= kHeldMs) {
            clock_.start();
            QTimer::singleShot(0, this, [this] {
                if (Waiting())
                    zeroTimerMs = clock_.elapsed();
            });
            painted_->update();
        } else if (Acted() && escapeAt_ < 0 && clock_.elapsed() >= kEscapeAfterMs) {
            escapeAt_ = clock_.elapsed();
            // Through the window, as the window system delivers a key a person presses.
            QTest::keyClick(form_.windowHandle(), Qt::Key_Escape);
        }
    }

    TAppForm& form_;
    QPointer<QWidget> painted_;
    std::function<bool()> heldByService_;
    QTimer look_;
    QElapsedTimer held_;  // how long the request under way has waited
    QElapsedTimer clock_; // since the probe acted
    qint64 escapeAt_ = -1;
};

} // namespace larkspan::test
