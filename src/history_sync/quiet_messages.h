#pragma once

#include "platform/message_display.h"

#include <QMutex>
#include <QString>

namespace larkspan {

// A message display for work done behind the window's back, on a worker thread: it
// shows nothing (no box, and never one from a worker thread) and keeps the last text it
// was given, for a caller that reports it its own way.
class QuietMessages : public MessageDisplay {
public:
    void ShowMessage(const QString& text, const QString& /*caption*/, Icon /*icon*/) override {
        QMutexLocker lock(&mutex_);
        last_ = text;
    }
    // The last text given since the last call (empty: none), and forgets it.
    QString TakeLast() {
        QMutexLocker lock(&mutex_);
        return std::exchange(last_, QString());
    }

private:
    QMutex mutex_;
    QString last_;
};

} // namespace larkspan
