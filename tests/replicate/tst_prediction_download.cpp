// Downloading a result with the prediction client from real HTTP servers on loopback:
// streaming to disk, redirects, slow bodies and failures that leave no file.
#include "file_size_limit.h"
#include "part_files.h"
#include "prediction_client_fixture.h"

// DownloadToFile reports failure by throwing Error, not through messages_, so the failure tests
// catch it and read its text. The tests look at the folder as well as the target file, since a
// partly written file under another name would also be a leftover.
class PredictionDownloadTest : public PredictionClientFixture {
    Q_OBJECT

private slots:
    void initTestCase() { PrepareOnce(); }
    void init() { PrepareEach(); }

    void downloadStreamsTheBodyToDisk();
    void downloadFollowsFiveRedirects();
    void downloadKeepsGoingWhileBytesFlow();
    void downloadProgressIsReportedTenTimesASecondAtMost();
    void downloadFailureLeavesNoFile_data();
    void downloadFailureLeavesNoFile();
    void downloadThatCannotBeWrittenLeavesNoFile_data();
    void downloadThatCannotBeWrittenLeavesNoFile();
};

void PredictionDownloadTest::downloadStreamsTheBodyToDisk() {
    // The odd 17 bytes keep the size off any round buffer size: 96 full pieces of 64 KiB are
    // followed by one of 17 bytes.
    const QByteArray content = Pattern(6 * 1024 * 1024 + 17);
    // Starts as true, so only a handler that ran and found no such header can turn it false.
    bool sawAuthorization = true;
    TestServer server;
    server.routes().Get("/out-0.wav", [&](const httplib::Request& req, httplib::Response& res) {
        sawAuthorization = req.has_header("Authorization");
        res.set_chunked_content_provider("audio/wav", [&](size_t offset, httplib::DataSink& sink) {
            const size_t chunk = std::min<size_t>(64 * 1024, content.size() - offset);
            sink.write(content.constData() + offset, chunk);
            // httplib advances the offset by what was written and keeps asking until done() is
            // called. A chunked body announces no length, so this is its only proper end.
            if (offset + chunk == static_cast<size_t>(content.size()))
                sink.done();
            return true;
        });
    });
    QVERIFY(server.Start());

    const QString path = dir_.filePath("temp.wav");
    // The target already exists, so the download has to replace it whole, not append to it or
    // write over its beginning.
    WriteFile(path, "an earlier, longer result that must not survive in any part");
    PredictionClient client(transport_, messages_);
    client.DownloadToFile(server.Url("/out-0.wav"), path);

    QVERIFY(ReadFile(path) == content);
    // The download address may belong to another host, so the token must not go along.
    QVERIFY(!sawAuthorization);
    // The finished file must be alone in the folder, with no temporary part beside it.
    QCOMPARE(larkspan::test::FilesLeftIn(dir_.path()), QStringList{"temp.wav"});
    QCOMPARE(messages_.Count(), 0);
}

void PredictionDownloadTest::downloadFollowsFiveRedirects() {
    TestServer server;
    server.routes().Get(R"(/hop/(\d+))", [&](const httplib::Request& req, httplib::Response& res) {
        // Counts down in the address itself: /hop/5 redirects to /hop/4 and so on to /hop/0, which
        // is five redirects and six requests. The failure table has /hop/6, one more than is
        // followed.
        const int left = std::stoi(req.matches[1]);
        if (left == 0)
            res.set_content("final picture", "image/png");
        else
            res.set_redirect("/hop/" + std::to_string(left - 1));
    });
    QVERIFY(server.Start());

    const QString path = dir_.filePath("temp.png");
    PredictionClient client(transport_, messages_);
    client.DownloadToFile(server.Url("/hop/5"), path);
    QCOMPARE(ReadFile(path), QByteArray("final picture"));
}

void PredictionDownloadTest::downloadKeepsGoingWhileBytesFlow() {
    // Far longer in all than the silence time-out, but never quiet for long.
    constexpr int kChunks = 50;
    TestServer server;
    server.routes().Get("/slow.mp4", [&](const httplib::Request&, httplib::Response& res) {
        res.set_chunked_content_provider("video/mp4", [](size_t offset, httplib::DataSink& sink) {
            // 50 pieces 100 ms apart take about 5 seconds, beyond the 3000 ms given to the client
            // below, yet each silence is only a thirtieth of it. A limit on the whole transfer
            // would fail here.
            std::this_thread::sleep_for(100ms);
            sink.write("0123456789", 10);
            // Reached on the last piece, where the offset is 490 and 490 + 10 makes 500.
            if (offset + 10 == kChunks * 10)
                sink.done();
            return true;
        });
    });
    QVERIFY(server.Start());

    const QString path = dir_.filePath("temp.mp4");
    PredictionClient client(transport_, messages_, 20000, 3000);
    client.DownloadToFile(server.Url("/slow.mp4"), path);
    QCOMPARE(ReadFile(path), QByteArray("0123456789").repeated(kChunks));
}

void PredictionDownloadTest::downloadProgressIsReportedTenTimesASecondAtMost() {
    // 60 pieces 20 ms apart: over a second of bytes, announced with their length.
    constexpr size_t kPiece = 1000;
    constexpr size_t kSize = 60 * kPiece;
    TestServer server;
    server.routes().Get("/clip.mp4", [&](const httplib::Request&, httplib::Response& res) {
        // Giving the size makes httplib send a Content-Length, which is how the client can know
        // the total while bytes still come.
        res.set_content_provider(kSize, "video/mp4",
                                 [](size_t offset, size_t, httplib::DataSink& sink) {
                                     std::this_thread::sleep_for(20ms);
                                     // The letter changes with the offset, for instance 'a' at 0
                                     // and 'm' at 1000, as 1000 % 26 is 12.
                                     const std::string piece(kPiece, char('a' + offset % 26));
                                     return sink.write(piece.data(), piece.size());
                                 });
    });
    QVERIFY(server.Start());

    struct Report {
        std::chrono::steady_clock::time_point at;
        qint64 received;
        qint64 total;
    };
    std::vector<Report> reports; // written by the transfer's thread, read after it ended
    PredictionClient client(transport_, messages_);
    client.SetDownloadProgress([&](qint64 received, qint64 total) {
        reports.push_back({std::chrono::steady_clock::now(), received, total});
    });
    client.DownloadToFile(server.Url("/clip.mp4"), dir_.filePath("temp.mp4"));

    // About 1.2 seconds of data allow some twelve reports at ten a second. Asking for five leaves
    // room for a busy machine.
    QVERIFY(reports.size() >= 5);
    // The last report must show the complete size even if the interval since the one before has
    // not passed.
    QCOMPARE(reports.back().received, qint64(kSize));
    QCOMPARE(reports.back().total, qint64(kSize));
    for (size_t i = 1; i < reports.size(); ++i) {
        QVERIFY(reports[i].received >= reports[i - 1].received);
        // Every report but the one of the complete download waits out the interval.
        if (reports[i].received != qint64(kSize))
            QVERIFY(reports[i].at - reports[i - 1].at >= 99ms);
    }
}

void PredictionDownloadTest::downloadFailureLeavesNoFile_data() {
    QTest::addColumn<QString>("address"); // a path on the test server, or a whole address
    QTest::addColumn<QString>("message"); // the whole message, or empty: any message
    QTest::newRow("404") << "/missing.png"
                         << "HTTP response code: 404";
    // A marker, not an address: the test swaps it for a port that refuses connections. Addresses
    // beginning with a slash go to the test server, and the rest are used as they stand.
    QTest::newRow("refused") << "refused"
                             << "";
    QTest::newRow("ftp address") << "ftp://127.0.0.1/out.png"
                                 << "";
    QTest::newRow("file address") << "file:///etc/hostname"
                                  << "";
    QTest::newRow("not an address") << "out.png"
                                    << "";
    // The first request is plain HTTP and is answered. The scheme has to be checked again on the
    // redirect, or a local file would be copied as the result.
    QTest::newRow("redirect to a file address") << "/to-file"
                                                << "";
    QTest::newRow("six redirects") << "/hop/6"
                                   << "";
    QTest::newRow("connection closed mid-body") << "/short"
                                                << "";
    QTest::newRow("stalled mid-body") << "/stall"
                                      << "";
    // The address works here and the target folder is what is missing, so the failure is on the
    // writing side.
    QTest::newRow("folder missing") << "/hop/0"
                                    << "";
}

void PredictionDownloadTest::downloadFailureLeavesNoFile() {
    QFETCH(QString, address);
    QFETCH(QString, message);

    TestServer server;
    server.routes().Get(R"(/hop/(\d+))", [&](const httplib::Request& req, httplib::Response& res) {
        const int left = std::stoi(req.matches[1]);
        if (left == 0)
            res.set_content("final picture", "image/png");
        else
            res.set_redirect("/hop/" + std::to_string(left - 1));
    });
    server.routes().Get("/missing.png", [](const httplib::Request&, httplib::Response& res) {
        res.status = 404;
        res.set_content(R"({"detail":"Not found."})", "application/json");
    });
    server.routes().Get("/to-file", [](const httplib::Request&, httplib::Response& res) {
        res.set_redirect("file:///etc/hostname");
    });
    server.routes().Get("/short", [](const httplib::Request&, httplib::Response& res) {
        // Promises 100000 bytes, sends 12 and returns false, at which httplib closes the
        // connection. The client must notice the shortfall and not take the 12 bytes for the
        // picture.
        res.set_content_provider(100000, "image/png", [](size_t, size_t, httplib::DataSink& sink) {
            sink.write("\x89PNG partial", 12);
            return false;
        });
    });
    server.routes().Get("/stall", [&](const httplib::Request&, httplib::Response& res) {
        res.set_chunked_content_provider("image/png", [&](size_t, httplib::DataSink& sink) {
            sink.write("\x89PNG partial", 12);
            // Keeps the connection open but silent, so only the 1000 ms time-out below can end
            // this download.
            server.gate.Wait();
            return false;
        });
    });
    QVERIFY(server.Start());
    RefusingPort refusing;

    QString url = address;
    if (address == u"refused")
        url = refusing.Url("/out.png");
    else if (address.startsWith(u'/'))
        url = server.Url(address);
    // The QByteArray makes this a comparison of text. Two plain char pointers would be compared by
    // address.
    const bool missingFolder = QTest::currentDataTag() == QByteArray("folder missing");
    const QString path =
        missingFolder ? dir_.filePath("no/such/folder/temp.png") : dir_.filePath("temp.png");
    // An older result is put in place so that the test can see what a failure does to it.
    if (!missingFolder)
        WriteFile(path, "the previous picture");

    PredictionClient client(transport_, messages_, 20000, 1000);
    QString error;
    try {
        client.DownloadToFile(url, path);
    } catch (const Error& e) {
        error = e.Message();
    }
    QVERIFY2(!error.isEmpty(), "no error was raised");
    if (!message.isEmpty())
        QCOMPARE(error, message);
    // The previous picture must be gone too, or a caller could take it for the result of this
    // download.
    QVERIFY(!QFile::exists(path));
    QCOMPARE(larkspan::test::FilesLeftIn(dir_.path()), QStringList());
    QCOMPARE(messages_.Count(), 0);
}

void PredictionDownloadTest::downloadThatCannotBeWrittenLeavesNoFile_data() {
    // Files may grow to 64 KiB only (a full disk): the body is written in large
    // pieces, so the failure comes on the last write or in the middle of the body.
    QTest::addColumn<int>("bodyBytes");
    // 100 KiB exceeds the 64 KiB limit, yet is small enough to be still buffered when the body
    // ends, so the error appears only when the rest is written out. It must not be lost there.
    QTest::newRow("fails on the last write") << 100 * 1024;
    QTest::newRow("fails while bytes still come") << 3 * 1024 * 1024;
}

void PredictionDownloadTest::downloadThatCannotBeWrittenLeavesNoFile() {
    QFETCH(int, bodyBytes);
    const QByteArray content = Pattern(bodyBytes);
    TestServer server;
    server.routes().Get("/out.mp4", [&](const httplib::Request&, httplib::Response& res) {
        res.set_content(content.constData(), content.size(), "video/mp4");
    });
    QVERIFY(server.Start());
    const QString path = dir_.filePath("temp.mp4");

    QString error;
    PredictionClient client(transport_, messages_);
    {
        const larkspan::test::FileSizeLimit limit(64 * 1024);
        QVERIFY(limit.IsSet());
        try {
            client.DownloadToFile(server.Url("/out.mp4"), path);
        } catch (const Error& e) {
            error = e.Message();
        }
    }

    QVERIFY2(error.startsWith(QStringLiteral("Cannot write to file")), qPrintable(error));
    // The ending is the system's own text for a file over the size limit, so the cause is passed
    // on along with the client's opening words.
    QVERIFY2(error.endsWith(QStringLiteral("File too large")), qPrintable(error));
    QCOMPARE(larkspan::test::FilesLeftIn(dir_.path()), QStringList());
}

QTEST_GUILESS_MAIN(PredictionDownloadTest)
#include "tst_prediction_download.moc"
