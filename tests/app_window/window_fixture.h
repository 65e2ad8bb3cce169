#pragma once

// Shared pieces of the main window tests: stand-ins for what a person or a browser
// would do, an in-memory token store, and helpers that read the files the window
// writes without going through the program's own settings code.

#include "app/main_window.h"
#include "app/token_store.h"
#include "log/log_view.h"
#include "modes/job_runner.h"
#include "pages/api_settings_panel.h"
#include "pages/chat_page.h"
#include "pages/edit_image_page.h"
#include "pages/image_page.h"
#include "pages/picture_page.h"
#include "pages/play_bar.h"
#include "pages/speech_page.h"
#include "pages/video_page.h"
#include "platform/desktop.h"
#include "recording_message_display.h"

#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QMessageBox>
#include <QPushButton>
#include <QStringList>
#include <QTimer>

#include <memory>
#include <optional>

namespace larkspan::test {

// The desktop shell as a browser and a program starter would see it.
class RecordingShell : public DesktopShell {
public:
    bool OpenUrl(const QString& url) override {
        urls << url;
        return succeed;
    }
    bool OpenFile(const QString& path) override {
        files << path;
        return succeed;
    }
    bool StartProgram(const QString& program, const QStringList& arguments) override {
        programs << program;
        programArguments << arguments;
        return succeed;
    }
    QStringList urls, files, programs;
    QList<QStringList> programArguments;
    bool succeed = true;
};

class CountingSound : public SystemSound {
public:
    void Play() override { ++count; }
    int count = 0;
};

// A token store in memory; `available` false makes every call fail as a desktop
// without a secret service does.
class MemoryTokenStore : public TokenStore {
public:
    Result Read(QString& token, QString& error) override {
        ++calls;
        if (!available) {
            error = QStringLiteral("No secret service is running.");
            return Result::Unavailable;
        }
        if (!token_)
            return Result::NotFound;
        token = *token_;
        return Result::Ok;
    }
    Result Write(const QString& token, QString& error) override {
        ++calls;
        if (!available) {
            error = QStringLiteral("No secret service is running.");
            return Result::Unavailable;
        }
        token_ = token;
        writes << token;
        return Result::Ok;
    }
    Result Remove(QString& error) override {
        ++calls;
        if (!available) {
            error = QStringLiteral("No secret service is running.");
            return Result::Unavailable;
        }
        const bool had = token_.has_value();
        token_.reset();
        return had ? Result::Ok : Result::NotFound;
    }

    std::optional<QString> token_;
    QStringList writes;
    bool available = true;
    int calls = 0;
};

// Installs recording desktop services for the lifetime of the object.
struct RecordingDesktop {
    RecordingDesktop() {
        Desktop().messages = &messages;
        Desktop().shell = &shell;
        Desktop().sound = &sound;
    }
    ~RecordingDesktop() { Desktop() = DesktopServices{}; }
    RecordingMessageDisplay messages;
    RecordingShell shell;
    CountingSound sound;
};

// Writes "settings.ini" as the client does: byte-order mark, CR LF line ends.
inline void WriteSettingsFile(const QString& folder, const QStringList& lines) {
    QFile file(QDir(folder).filePath(QStringLiteral("settings.ini")));
    if (!file.open(QIODevice::WriteOnly))
        qFatal("cannot write the settings fixture");
    file.write("\xEF\xBB\xBF");
    for (const QString& line : lines)
        file.write(line.toUtf8() + "\r\n");
}

inline QByteArray ReadAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The lines of a settings file, without the byte-order mark and the CR LF.
inline QStringList SettingsLines(const QString& folder) {
    QByteArray bytes = ReadAll(QDir(folder).filePath(QStringLiteral("settings.ini")));
    if (bytes.startsWith("\xEF\xBB\xBF"))
        bytes.remove(0, 3);
    QStringList lines = QString::fromUtf8(bytes).split(QStringLiteral("\r\n"));
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

// The value of `key` in the settings file, or nothing when the key is not there.
inline std::optional<QString> SettingsValue(const QString& folder, const QString& key) {
    for (const QString& line : SettingsLines(folder))
        if (line.section(QLatin1Char('='), 0, 0).compare(key, Qt::CaseInsensitive) == 0)
            return line.section(QLatin1Char('='), 1);
    return std::nullopt;
}

// Every regular file below `folders` whose bytes contain `secret`.
inline QStringList FilesContaining(const QStringList& folders, const QByteArray& secret) {
    QStringList found;
    for (const QString& folder : folders) {
        if (folder.isEmpty())
            continue;
        QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            if (ReadAll(path).contains(secret))
                found << path;
        }
    }
    return found;
}

// What a person saw in a message box before answering it.
struct SeenBox {
    bool answered = false;
    QString text;
    QString caption;
    QStringList buttons; // captions, in the order of the layout
};

// Answers the next modal QMessageBox by clicking the button `which`, as a person
// would once it is on screen, and notes what the box showed.
inline std::shared_ptr<SeenBox> AnswerNextBox(QMessageBox::StandardButton which) {
    auto seen = std::make_shared<SeenBox>();
    auto* timer = new QTimer;
    timer->setInterval(20);
    QObject::connect(timer, &QTimer::timeout, [timer, which, seen] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || !box->isVisible())
            return;
        timer->stop();
        timer->deleteLater();
        seen->answered = true;
        seen->text = box->text();
        seen->caption = box->windowTitle();
        for (QAbstractButton* button : box->buttons())
            seen->buttons << button->text();
        if (QAbstractButton* button = box->button(which))
            button->click();
        else
            box->reject();
    });
    timer->start();
    return seen;
}

} // namespace larkspan::test
