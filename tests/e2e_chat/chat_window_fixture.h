#pragma once

// The chat of the real main window against the stand-in service: a folder for the
// daily log files besides the fixture's data folder, and waiting for a job to end.

#include "standin_window_fixture.h"

#include <QDate>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace larkspan::test {

inline QString TodaysFileName() {
    return QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral(".txt");
}

// A test class derives from it and inherits its set-up and clean-up.
class ChatWindowFixture : public QObject, public StandinWindowFixture {
    Q_OBJECT

private slots:
    void initTestCase() {
        QVERIFY2(StartStandin(server_), qPrintable(server_.LastError()));
        QApplication::setApplicationName(QStringLiteral("Larkspan"));
    }

    void init() {
        StartWindowTest();
        logDir_ = std::make_unique<QTemporaryDir>();
        QVERIFY(dataDir_->isValid() && logDir_->isValid());
        server_.SetRefusing(false);
        server_.SetFinalStatusText(QStringLiteral("succeeded"));
    }

    void cleanup() {
        server_.SetRefusing(false);
        server_.ClearFaults();
        EndWindowTest();
        logDir_.reset();
    }

protected:
    static void WaitUntilPollingEnds(TAppForm& form) {
        QTRY_VERIFY_WITH_TIMEOUT(!form.Runner().PollTimer()->isActive(), kWaitMs);
    }

    // The settings name the log folder, so that "Save Logs" is on at the next start.
    void UseLogFolder() {
        WriteSettingsFile(dataDir_->path(), {QStringLiteral("[Settings]"),
                                             QStringLiteral("LogDirectory=") + logDir_->path()});
    }

    std::unique_ptr<QTemporaryDir> logDir_;
};

} // namespace larkspan::test
