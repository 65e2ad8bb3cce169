// Large transfers of the prediction client against servers on loopback: a result above
// its bound is refused as it arrives and leaves nothing; a running download keeps its
// part file claimed against any clean-up; an upload on a slow line goes on as long as
// its bytes flow, and tells how far it has come.
#include "part_files.h"
#include "prediction_client_fixture.h"

#include <QSet>

#include <sys/socket.h>

// Each test starts its own loopback server and builds a PredictionClient from the fixture's
// transport and message list. The servers' handlers run on other threads while the client call
// blocks the test, so what they record is read after that call has returned.
class TransfersTest : public PredictionClientFixture {
    Q_OBJECT

private slots:
    void initTestCase() { PrepareOnce(); }
    // Qt Test calls this before every test function and again for every data row, so each row
    // begins with a fresh preparation.
    void init() { PrepareEach(); }

    void downloadAboveItsBoundLeavesNothing_data();
    void downloadAboveItsBoundLeavesNothing();
    void runningDownloadKeepsItsPartFile();
    void slowUploadOutlivesTheWholeExchangeBound();
};

void TransfersTest::downloadAboveItsBoundLeavesNothing_data() {
    QTest::addColumn<bool>("lengthAnnounced");
    QTest::addColumn<qint64>("bodyBytes");
    QTest::addColumn<bool>("kept");
    // The same value as the 1024 * 1024 passed to DownloadToFile below; change both together.
    constexpr qint64 kBound = 1024 * 1024;
    // The bound itself is still allowed: 1048576 bytes are kept, 1048577 refused. Each size comes
    // once with its length in the header and once chunked, where the excess shows only as the
    // bytes arrive.
    QTest::newRow("announced above the bound") << true << kBound + 1 << false;
    QTest::newRow("arriving above the bound") << false << kBound + 1 << false;
    QTest::newRow("announced at the bound") << true << kBound << true;
    QTest::newRow("arriving at the bound") << false << kBound << true;
}

void TransfersTest::downloadAboveItsBoundLeavesNothing() {
    QFETCH(bool, lengthAnnounced);
    QFETCH(qint64, bodyBytes);
    QFETCH(bool, kept);
    const QByteArray content = Pattern(bodyBytes);
    TestServer server;
    server.routes().Get("/out.png", [&](const httplib::Request&, httplib::Response& res) {
        const auto provide = [&](size_t offset, httplib::DataSink& sink) {
            // The body goes out in pieces of 64 KiB; for the bound plus one that makes 16 full
            // pieces and a last one of a single byte.
            const size_t chunk = std::min<size_t>(64 * 1024, content.size() - offset);
            if (!sink.write(content.constData() + offset, chunk))
                return false;
            // A chunked body ends only when done() is called. With an announced length the server
            // stops by itself at that length.
            if (offset + chunk == size_t(content.size()) && !lengthAnnounced)
                sink.done();
            return true;
        };
        if (lengthAnnounced)
            res.set_content_provider(content.size(), "image/png",
                                     [provide](size_t offset, size_t, httplib::DataSink& sink) {
                                         return provide(offset, sink);
                                     });
        else
            res.set_chunked_content_provider("image/png", provide);
    });
    QVERIFY(server.Start());
    const QString path = dir_.filePath("temp.png");
    // An older file already stands at the target, so the test also shows what becomes of it:
    // replaced on success, gone after a refusal.
    WriteFile(path, "an earlier result");

    PredictionClient client(transport_, messages_);
    QString error;
    try {
        client.DownloadToFile(server.Url("/out.png"), path, 1024 * 1024, QStringLiteral("picture"));
    } catch (const Error& e) {
        error = e.Message();
    }
    // In the kept rows nothing was thrown, so the error text is still empty and the new content
    // has taken the place of the old.
    if (kept) {
        QCOMPARE(error, QString());
        QVERIFY(ReadFile(path) == content);
        return;
    }
    QCOMPARE(error, QStringLiteral("The picture was not kept: it is larger than 1 MiB, the most "
                                   "the program takes for one."));
    // Neither a part file nor the earlier result may remain, so a refused download cannot be
    // mistaken for a finished one.
    QCOMPARE(larkspan::test::FilesLeftIn(dir_.path()), QStringList());
}

void TransfersTest::runningDownloadKeepsItsPartFile() {
    // Halfway through, with the part file unchanged for a while, a clean-up (another
    // copy starting) looks at the folder: the download's claim keeps the file.
    const QByteArray content = Pattern(2 * 1024 * 1024);
    const QString folder = dir_.path();
    // -1 means the clean-up has not run yet. It keeps the clean-up to a single run, and makes the
    // final comparison with 0 fail if the midpoint was never reached.
    int removedMidway = -1;
    QStringList partsMidway;
    TestServer server;
    server.routes().Get("/out.wav", [&](const httplib::Request&, httplib::Response& res) {
        res.set_content_provider(
            content.size(), "audio/wav",
            [&](size_t offset, size_t length, httplib::DataSink& sink) {
                if (offset == size_t(content.size() / 2) && removedMidway < 0) {
                    std::this_thread::sleep_for(300ms);
                    removedMidway = RemoveStaleDownloads(folder);
                    partsMidway = larkspan::test::PartFilesOf(folder);
                }
                const size_t half = content.size() / 2;
                // Pieces are cut so that one ends exactly at the half, 1048576 bytes. Otherwise
                // `offset` could jump over that value and the clean-up above would never run.
                const size_t end = offset < half ? half : size_t(content.size());
                const size_t chunk = std::min({length, size_t(64 * 1024), end - offset});
                return sink.write(content.constData() + offset, chunk);
            });
    });
    QVERIFY(server.Start());
    const QString path = dir_.filePath("temp.wav");
    PredictionClient client(transport_, messages_);
    client.DownloadToFile(server.Url("/out.wav"), path);

    // The clean-up ran and removed nothing, while exactly one part file, named after the target
    // plus a dot, was there to be found.
    QCOMPARE(removedMidway, 0);
    QCOMPARE(partsMidway.size(), 1);
    QVERIFY2(partsMidway.first().startsWith(QStringLiteral("temp.wav.")),
             qPrintable(partsMidway.first()));
    QVERIFY(ReadFile(path) == content);
    // Once the download is complete the part file is gone and only the target remains.
    QCOMPARE(larkspan::test::FilesLeftIn(folder), QStringList{"temp.wav"});
}

void TransfersTest::slowUploadOutlivesTheWholeExchangeBound() {
    // 24 MiB read at 8 MiB/s: three seconds in all, never silent for the 1.5 s time-out.
    constexpr qint64 kFileBytes = 24ll * 1024 * 1024;
    constexpr qint64 kBytesPerSecond = 8ll * 1024 * 1024;
    TestServer server;
    // A small receive buffer, so that the line's pace is the server's.
    server.routes().set_socket_options([](socket_t sock) {
        // Setting these options replaces the library's own defaults, so address reuse has to be
        // asked for again here. Connections accepted later take over the listening socket's buffer
        // size, so this must happen before Start.
        const int reuse = 1;
        const int buffer = 128 * 1024;
        setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse);
        setsockopt(sock, SOL_SOCKET, SO_RCVBUF, &buffer, sizeof buffer);
    });
    qint64 received = 0;
    // A handler with a ContentReader is called before the body has been read, which lets it set
    // the pace.
    server.routes().Post("/v1/files", [&](const httplib::Request&, httplib::Response& res,
                                          const httplib::ContentReader& reader) {
        const auto start = std::chrono::steady_clock::now();
        reader([](const httplib::MultipartFormData&) { return true; },
               [&](const char*, size_t length) {
                   received += qint64(length);
                   // Each wait is measured from the fixed start, so delays do not add up. After 1
                   // MiB the wait ends at 125000 microseconds, after 24 MiB at three seconds.
                   std::this_thread::sleep_until(
                       start + std::chrono::microseconds(received * 1000000 / kBytesPerSecond));
                   return true;
               });
        res.status = 201;
        res.set_content(R"({"id":"f1","urls":{"get":"https://files.example/f1"}})",
                        "application/json");
    });
    QVERIFY(server.Start());
    // The port is known only once the server has started, and the client has to find the address
    // when it runs, so this line stands between the two.
    qputenv("LARKSPAN_API_BASE", server.Url("").toUtf8());
    const QString path = dir_.filePath("voice.wav");
    WriteFile(path, Pattern(kFileBytes));

    // The 1500 is the time-out in milliseconds that the upload has to outlive.
    PredictionClient client(transport_, messages_, 20000, 1500);
    QList<QPair<qint64, qint64>> reports;
    // Appended to from the transfer's thread without a lock; the list is read only after
    // UploadFile has returned.
    client.SetUploadProgress([&](qint64 sent, qint64 total) { reports.append({sent, total}); });
    QElapsedTimer clock;
    clock.start();
    int status = 0;
    const std::optional<QString> address = client.UploadFile(kToken, path, &status);

    QVERIFY2(messages_.Count() == 0,
             qPrintable(messages_.Count() ? messages_.Last().text : QString()));
    QCOMPARE(address, std::optional<QString>(QStringLiteral("https://files.example/f1")));
    QCOMPARE(status, 201);
    // Well above the 1500 ms time-out, and below the planned 3000 ms to leave some room.
    QVERIFY2(clock.elapsed() > 2000, "the upload did not outlast the whole-exchange bound");
    // From the transfer's thread while it ran, then the complete count once.
    QVERIFY2(reports.size() >= 3, qPrintable(QString::number(reports.size())));
    const qint64 total = reports.last().second;
    // The total counts the whole request body, and the multipart framing makes that larger than
    // the file.
    QVERIFY(total > kFileBytes);
    QCOMPARE(reports.last().first, total);
    // The first report has to come while bytes are still outstanding, otherwise it would show no
    // progress.
    QVERIFY(reports.first().first < total);
}

// Pattern and the file helpers need no GUI, so a core application is enough.
QTEST_GUILESS_MAIN(TransfersTest)
#include "tst_transfers.moc"
