#pragma once

#include "platform/message_display.h"

#include <QByteArray>
#include <QList>
#include <QMutex>
#include <QMutexLocker>
#include <QString>

#include <functional>
#include <utility>

namespace larkspan::test {

// One message as the program asked for it to be shown: exact text (CR characters and
// all), caption and icon, and the details shown below the text, if any.
struct RecordedMessage {
    RecordedMessage() = default;
    RecordedMessage(QString text, QString caption, MessageDisplay::Icon icon,
                    QString details = QString())
        : text(std::move(text)), caption(std::move(caption)), icon(icon),
          details(std::move(details)) {}

    QString text;
    QString caption;
    MessageDisplay::Icon icon = MessageDisplay::Icon::Information;
    QString details;

    // The message itself; the tests of the details read them on their own, so that a
    // message keeps comparing equal to its expected text whatever the service explains.
    bool operator==(const RecordedMessage& other) const {
        return text == other.text && caption == other.caption && icon == other.icon;
    }
};

// A MessageDisplay for tests, standing in for the person who dismisses the box: it
// records every call and returns at once. Safe to use from several threads.
//
// A hook set with SetOnMessage runs inside ShowMessage after the message has been
// recorded and before it returns, i.e. while the box would be open (on the calling thread).
class RecordingMessageDisplay : public MessageDisplay {
public:
    void ShowMessage(const QString& text, const QString& caption, Icon icon) override {
        ShowDetailedMessage(text, QString(), caption, icon);
    }
    void ShowDetailedMessage(const QString& text, const QString& details, const QString& caption,
                             Icon icon) override {
        const RecordedMessage message{text, caption, icon, details};
        std::function<void(const RecordedMessage&)> hook;
        {
            QMutexLocker lock(&mutex_);
            messages_.append(message);
            hook = onMessage_;
        }
        if (hook)
            hook(message);
    }

    QList<RecordedMessage> Messages() const {
        QMutexLocker lock(&mutex_);
        return messages_;
    }
    qsizetype Count() const {
        QMutexLocker lock(&mutex_);
        return messages_.size();
    }
    // The last message; a default one when nothing was shown.
    RecordedMessage Last() const {
        QMutexLocker lock(&mutex_);
        return messages_.isEmpty() ? RecordedMessage{} : messages_.last();
    }
    void Clear() {
        QMutexLocker lock(&mutex_);
        messages_.clear();
    }

    void SetOnMessage(std::function<void(const RecordedMessage&)> hook) {
        QMutexLocker lock(&mutex_);
        onMessage_ = std::move(hook);
    }

private:
    std::function<void(const RecordedMessage&)> onMessage_;
    mutable QMutex mutex_;
    QList<RecordedMessage> messages_;
};

// Lets QCOMPARE print a recorded message when a comparison fails.
inline char* toString(const RecordedMessage& message) {
    const char* icons[] = {"Information", "Warning", "Error"};
    const QString text =
        QStringLiteral("{text=\"%1\", caption=\"%2\", icon=%3}")
            .arg(QString(message.text).replace(u'\r', QStringLiteral("\\r")), message.caption,
                 QLatin1String(icons[static_cast<int>(message.icon)]));
    return qstrdup(text.toUtf8().constData());
}

} // namespace larkspan::test
