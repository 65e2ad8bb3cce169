// The Models page of the main window, against a server on loopback. Two goals, each
// judged on the longest hold of the window's thread (the longest stretch in which it ran
// none of its events), median over the runs:
//
// - A form of 100 properties (every kind of control) opened and painted: held at most
//   50 ms. Beside it, as the floor Qt itself sets, the same number of labelled line
//   fields built by hand in a bare form layout and painted, in interleaved pairs.
// - 50 search results whose covers are 1024 x 1024 PNG pictures: held at most 16 ms from
//   the search to the last cover painted. Beside it, in interleaved pairs, the same
//   results without covers.
//
// Every run asks for covers at addresses of its own, so none comes from a cache.

#include "loopback_server.h"
#include "paired_runs.h"
#include "widget_bench_main.h"
#include "window_bench.h"

#include "pages/model_covers.h"
#include "pages/model_form_controls.h"
#include "pages/models_page.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QToolButton>
#include <QFormLayout>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QScrollArea>

#include <atomic>
#include <ctime>
#include <string>

namespace {

constexpr int kProperties = 100;
constexpr int kResults = 50;
constexpr double kFormGoalMs = 50;
constexpr double kCoversGoalMs = 16;

// One property of each kind in turn, with titles, descriptions, ranges and defaults.
QByteArray Property(int i) {
    const QByteArray name = "p" + QByteArray::number(i);
    const QByteArray common = R"("title":"Property )" + QByteArray::number(i) +
                              R"(","description":"What property )" + QByteArray::number(i) +
                              R"( does","x-order":)" + QByteArray::number(i);
    static const QByteArray kinds[] = {
        R"("type":"string","default":"text")",
        R"("type":"integer","minimum":1,"maximum":100,"default":4)",
        R"("type":"number","minimum":0,"maximum":10,"default":2.5)",
        R"("type":"boolean","default":true)",
        R"("allOf":[{"$ref":"#/components/schemas/choice"}],"default":"c3")",
        R"("type":"string","format":"uri")",
        R"("type":"array","items":{"type":"string"})",
        R"("type":"object","default":{"a":1})",
        R"("type":"integer")",
        R"("type":"string")"};
    const QByteArray promptName = i % 10 == 9 ? "prompt_" + name : name;
    return "\"" + promptName + "\":{" + kinds[i % 10] + "," + common + "}";
}

QByteArray ModelAnswer() {
    QByteArrayList properties;
    for (int i = 0; i < kProperties; ++i)
        properties << Property(i);
    QByteArrayList choices;
    for (int i = 0; i < 12; ++i)
        choices << "\"c" + QByteArray::number(i) + "\"";
    return R"({"owner":"bench","name":"hundred","description":"A model of 100 inputs",)"
           R"("run_count":1,"latest_version":{"id":"0123456789abcdef","openapi_schema":)"
           R"({"components":{"schemas":{"Input":{"type":"object","properties":{)" +
           properties.join(',') + R"(}},"choice":{"enum":[)" + choices.join(',') +
           R"(],"type":"string"},"Output":{"type":"string"}}}}}})";
}

// A picture with detail enough that its PNG takes real work to read.
QByteArray CoverPicture() {
    QImage image(1024, 1024, QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(x, y, qRgb((x * 7 + y * 3) & 0xff, (x ^ y) & 0xff, (x * y) & 0xff));
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return png;
}

class ModelsServer {
public:
    bool Start() {
        cover_ = CoverPicture();
        model_ = ModelAnswer();
        return server_.StartAsApiBase(R"(/.*)", [this](const auto& req, auto& res) {
            Answer(req, res);
        });
    }
    // The next search answers with covers (at addresses of their own) or without.
    void WithCovers(bool covers) { covers_ = covers; }

private:
    void Answer(const httplib::Request& req, httplib::Response& res) {
        if (req.path.rfind("/covers/", 0) == 0)
            res.set_content(cover_.constData(), size_t(cover_.size()), "image/png");
        else if (req.path == "/v1/search")
            res.set_content(SearchAnswer(req).toStdString(), "application/json");
        else
            res.set_content(model_.constData(), size_t(model_.size()), "application/json");
    }

    QByteArray SearchAnswer(const httplib::Request& req) {
        const QByteArray base = "http://" + QByteArray::fromStdString(req.get_header_value("Host"));
        const QByteArray run = QByteArray::number(++runs_);
        QByteArrayList models;
        for (int i = 0; i < kResults; ++i) {
            const QByteArray cover = covers_ ? "\"" + base + "/covers/" + run + "-" +
                                                   QByteArray::number(i) + ".png\""
                                             : "null";
            models << R"({"model":{"owner":"bench","name":"model-)" + QByteArray::number(i) +
                          R"(","description":"A model found","run_count":)" +
                          QByteArray::number(1000 + i) + R"(,"cover_image_url":)" + cover + "}}";
        }
        return R"({"models":[)" + models.join(',') + R"(],"collections":[]})";
    }

    bench::LoopbackServer server_;
    QByteArray cover_;
    QByteArray model_;
    std::atomic<bool> covers_{true};
    std::atomic<int> runs_{0};
};

// The window's thread is probed by a timer of this interval: it sleeps between marks.
constexpr int kProbeIntervalMs = 1;

// The processor time the calling thread has had, in seconds.
double ThreadCpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

// The most processor time the window's thread took to open and paint a form, in all its
// turns.
double formCpuMs = 0;

// Runs the window's event loop for `ms` milliseconds, sleeping when there is nothing to do.
void RunEventsFor(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// Prints the holds of `pairs` and reports the goal on the median of the measured side.
void ReportHolds(const std::string& title, const char* measured, const char* reference,
                 const bench::Pairs& pairs, const std::string& goal, double goalMs) {
    bench::PrintPairs(title, measured, reference, pairs);
    const double held = pairs.A().median * 1e3;
    bench::ReportGoal(goal,
                      bench::Format("%.1f ms", held) +
                          bench::Format(" (max %.1f ms; ", pairs.A().max * 1e3) + reference +
                          bench::Format(" %.1f ms)", pairs.B().median * 1e3),
                      pairs.Count() > 0 && held <= goalMs);
}

// The longest hold of the window while the page opens the model of 100 inputs, builds
// its form and paints it.
double OpenHundredInputs(larkspan::TAppForm& window) {
    larkspan::ModelsPage* page = window.modelsPage;
    bench::StallProbe probe(kProbeIntervalMs);
    const double cpu = ThreadCpuSeconds();
    page->OpenModel(QStringLiteral("bench"), QStringLiteral("hundred"));
    // The form builds its fields a batch per turn of the event loop.
    if (page->Form() && !page->Form()->Complete()) {
        QEventLoop loop;
        QObject::connect(page->Form(), &larkspan::ModelFormControls::built, &loop,
                         &QEventLoop::quit);
        QTimer::singleShot(30000, &loop, &QEventLoop::quit);
        loop.exec();
    }
    window.repaint();
    formCpuMs = std::max(formCpuMs, (ThreadCpuSeconds() - cpu) * 1e3);
    const double held = probe.LongestUntilNowMs();
    if (!page->Form() || !page->Form()->isVisible() || !page->Form()->Complete()) {
        std::fprintf(stderr, "the form was not shown: %s\n", qPrintable(page->messageLabel->text()));
        return -1;
    }
    return held / 1e3;
}

// The longest hold of the window while the same number of labelled line fields is built
// in a bare form layout in the page's form area and painted.
double OpenBareForm(larkspan::TAppForm& window) {
    larkspan::ModelsPage* page = window.modelsPage;
    bench::StallProbe probe(kProbeIntervalMs);
    auto* form = new QWidget;
    auto* layout = new QFormLayout(form);
    for (int i = 0; i < kProperties; ++i) {
        auto* field = new QLineEdit(form);
        field->setAccessibleName(QStringLiteral("p%1").arg(i));
        layout->addRow(QStringLiteral("Property %1").arg(i), field);
        layout->addRow(new QLabel(QStringLiteral("What property %1 does").arg(i), form));
    }
    delete page->formArea->takeWidget();
    page->formArea->setWidget(form);
    window.repaint();
    return probe.LongestUntilNowMs() / 1e3;
}

void AFormOfHundredInputs(benchmark::State& state) {
    ModelsServer server;
    if (!server.Start()) {
        state.SkipWithError("the server did not start");
        return;
    }
    bench::BenchWindow window;
    window.form->modelsButton->click();
    OpenHundredInputs(*window.form); // fonts, styles and the like are made once
    bench::Pairs pairs;
    for (auto _ : state)
        for (int i = 0; i < bench::PairCount(); ++i)
            pairs.Run(i, [&] { return OpenHundredInputs(*window.form); },
                      [&] { return OpenBareForm(*window.form); });
    ReportHolds("Longest hold: a form of 100 inputs opened and painted", "the Models page",
                "bare Qt form", pairs,
                "Models page: 100-input form built and painted, hold <= 50 ms", kFormGoalMs);
    bench::ReportFigure("Models page: processor time of the window's thread, 100-input form (max)",
                        bench::Format("%.1f ms", formCpuMs));
    window.StopPrinting();
}
BENCHMARK(AFormOfHundredInputs)->Iterations(1)->Unit(benchmark::kMillisecond);

// The longest hold of the window from the end of a search for 50 models until every
// cover has been painted (without covers: until the results have been painted, as the
// event loop paints them), the page's own event handling throughout.
double SearchFifty(larkspan::TAppForm& window, ModelsServer& server, bool covers) {
    larkspan::ModelsPage* page = window.modelsPage;
    server.WithCovers(covers);
    const int wanted = covers ? kResults : 0;
    int arrived = 0;
    QEventLoop loop;
    const QMetaObject::Connection counting =
        QObject::connect(page->Covers(), &larkspan::ModelCovers::ready, [&] {
            if (++arrived == wanted)
                loop.quit();
        });
    QTimer::singleShot(covers ? 60000 : 100, &loop, &QEventLoop::quit);
    page->searchField->setText(QStringLiteral("bench"));
    page->Search();
    bench::StallProbe probe(kProbeIntervalMs);
    loop.exec();
    // The last cover's entry is painted in the next turns.
    RunEventsFor(50);
    const double held = probe.LongestUntilNowMs();
    QObject::disconnect(counting);
    return page->resultsList->count() == kResults && arrived == wanted ? held / 1e3 : -1;
}

void FiftyResultsWithCovers(benchmark::State& state) {
    QTemporaryDir cache;
    qputenv("XDG_CACHE_HOME", cache.path().toUtf8());
    ModelsServer server;
    if (!server.Start()) {
        state.SkipWithError("the server did not start");
        return;
    }
    bench::BenchWindow window;
    // Tall enough that every result is shown, and so asks for its cover.
    window.form->resize(1200, 3600);
    window.form->modelsButton->click();
    SearchFifty(*window.form, server, true);
    bench::Pairs pairs;
    for (auto _ : state)
        for (int i = 0; i < bench::PairCount(); ++i)
            pairs.Run(i, [&] { return SearchFifty(*window.form, server, true); },
                      [&] { return SearchFifty(*window.form, server, false); });
    ReportHolds("Longest hold: 50 results shown as their covers arrive",
                "50 covers of 1024 x 1024", "no covers", pairs,
                "Models page: 50 covers arriving, hold <= 16 ms", kCoversGoalMs);
    window.StopPrinting();
}
BENCHMARK(FiftyResultsWithCovers)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    return RunWidgetBenchmarks(
        argc, argv,
        "The Models page: a form of 100 inputs opened, and 50 results whose covers arrive");
}
