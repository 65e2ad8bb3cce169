#pragma once
// What the job runner's tests share: the stand-in, a runner on the window's transport and
// the record of the runner's events.

#include "modes/job_runner.h"
#include "modes/window_transport.h"
#include "recording_message_display.h"
#include "replicate/curl_transport.h"
#include "standin_server.h"

#include <QObject>
#include <QStringList>
#include <QtTest>

#include <memory>

namespace larkspan::job_runner_test {

using namespace larkspan::standin;

const QString kToken = QStringLiteral("r8_test_token");

inline int FetchCount(const StandinServer& server) {
    int count = 0;
    for (const RecordedRequest& request : server.Requests())
        if (request.method == "GET" && request.path.startsWith("/v1/predictions/"))
            ++count;
    return count;
}

// A QObject without signals of its own: it is the context of the runner's connections.
class JobRunnerFixture : public QObject {
protected:
    StandinServer server_;
    CurlTransport curl_;
    WindowTransport transport_{curl_};
    larkspan::test::RecordingMessageDisplay messages_;
    QString token_;
    std::unique_ptr<JobRunner> runner_;
    // Every event of the runner, in order, with the stand-in's address and the job's id
    // written as <base> and <id>.
    QStringList events_;

    void Record(const QString& event, const PredictionJob& job = {}) {
        QString text = event;
        text.replace(server_.BaseUrl(), QStringLiteral("<base>"));
        if (!job.id.isEmpty())
            text.replace(job.id, QStringLiteral("<id>"));
        events_ << text;
    }

    void Listen(JobRunner& runner) {
        connect(&runner, &JobRunner::statusText, this,
                [this](const QString& text) { Record(QStringLiteral("status ") + text); });
        connect(&runner, &JobRunner::outputRead, this,
                [this](const PredictionJob& job, const QString& output) {
                    Record(QStringLiteral("output ") + output, job);
                });
        // Only the first line of the laid-out failure: the rest is the prediction's JSON.
        connect(&runner, &JobRunner::failed, this,
                [this](const PredictionJob& job, const QString& text) {
                    Record(QStringLiteral("failed ") + text.section(QStringLiteral("\r\n"), 0, 1),
                           job);
                });
        connect(&runner, &JobRunner::succeeded, this,
                [this](const PredictionJob& job, const QString& output) {
                    Record(QStringLiteral("succeeded ") + output, job);
                });
        connect(&runner, &JobRunner::fetchFailed, this,
                [this](const PredictionJob& job) { Record(QStringLiteral("fetch failed"), job); });
        connect(&runner, &JobRunner::canceled, this,
                [this](const PredictionJob& job) { Record(QStringLiteral("canceled"), job); });
        connect(&runner, &JobRunner::pollTrouble, this,
                [this](const QString& text) { Record(QStringLiteral("trouble ") + text); });
    }

    PredictionRequest ChatHello() const {
        return {server_.BaseUrl() + QStringLiteral("/v1/predictions"),
                QStringLiteral("{\"version\": \"%1\", \"input\": {\"prompt\": \"Hello\"}}")
                    .arg(StandinServer::ChatVersion())};
    }

    // A fresh runner on a stand-in with no faults, before each test.
    void SetUp() {
        server_.ClearFaults();
        server_.ClearRecords();
        server_.SetStepPolls(1);
        server_.SetFinalStatusText(QStringLiteral("succeeded"));
        server_.SetOutputOverride(OutputOverride::None);
        server_.SetHoldProcessing(false);
        messages_.Clear();
        events_.clear();
        token_ = kToken;
        runner_ = std::make_unique<JobRunner>(transport_, messages_, [this] { return token_; });
        Listen(*runner_);
    }

    void TearDown() {
        runner_.reset();
        QVERIFY(server_.SetRefusing(false));
    }
};

} // namespace larkspan::job_runner_test
