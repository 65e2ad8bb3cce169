// Requests to the maker's service and the text pieces they are made of: form posts
// against the stand-in service on loopback (HTTP and HTTPS), the answer's tags, the
// scrambled download address, the machine identifier, locale and OS description.

#include "platform/error.h"
#include "replicate/text_tools.h"
#include "standin/standin_server.h"
#include "standin_https.h"
#include "update/maker_service.h"

#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <httplib.h>

#include <thread>

using namespace larkspan;
using larkspan::standin::Fault;
using larkspan::standin::FaultKind;
using larkspan::standin::Route;
using larkspan::standin::Scheme;
using larkspan::standin::StandinServer;
using larkspan::test::StartOverHttps;

namespace {

// Accepts lower-case digits only and pins two places: the third group must begin with 4 and the
// fourth with 8, 9, a or b. For example, 6fb38283-bbaf-4dda-8930-d08fa17c8428 matches through its
// 4dda and 8930.
const QRegularExpression kGuidShape(
    QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$"));

// Splits each field at its first equals sign, so later ones stay in the value: "last=x =&" gives
// the name "last" and the value "x =&". Every field passed in needs an equals sign; without one
// the index is -1 and both halves become the whole string.
QList<QPair<QString, QString>> Pairs(const QStringList& fields) {
    QList<QPair<QString, QString>> pairs;
    for (const QString& field : fields) {
        const qsizetype eq = field.indexOf(QLatin1Char('='));
        pairs.append({field.left(eq), field.mid(eq + 1)});
    }
    return pairs;
}

} // namespace

// The two servers run for the whole test run, and init puts them back to a known state. The
// environment variable LARKSPAN_MAKER_HOST is not reset between tests, so a test that calls
// MakerPost has to set it first.
class MakerServiceTest : public QObject {
    Q_OBJECT

private slots:
    // When a check fails here, Qt Test skips the test functions, so none of them checks again that
    // its server is running.
    void initTestCase() {
        QVERIFY2(StartOverHttps(https_), qPrintable(https_.LastError()));
        QVERIFY2(http_.Start(Scheme::Http), qPrintable(http_.LastError()));
    }

    // Qt Test calls this before every test function and again before every data row. Clearing the
    // records is what lets a row expect exactly one request. Faults and refusal are reset here as
    // well because a failed check leaves a test before its own clean-up lines.
    void init() {
        for (StandinServer* s : {&https_, &http_}) {
            s->ClearRecords();
            s->ClearFaults();
            s->SetRefusing(false);
            // Several tests compare the start of an answer with version 1.8, so changing this text
            // means changing them too.
            s->SetCheckAnswer(StandinServer::CheckAnswer("1.8", "https://example.test/dl"));
        }
    }

    void cleanupTestCase() {
        https_.Stop();
        http_.Stop();
    }

    // The opening mark must begin the line and the closing mark must end it, both in the exact
    // case asked for. A line that misses either gives an empty value, just like a tag with nothing
    // inside.
    void tagValue_data() {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("tag");
        QTest::addColumn<QString>("value");
        QTest::newRow("value") << "<url>A</url>"
                               << "url"
                               << "A";
        QTest::newRow("empty value") << "<url></url>"
                                     << "url"
                                     << "";
        QTest::newRow("other tag") << "<url>A</url>"
                                   << "version"
                                   << "";
        QTest::newRow("kept untrimmed") << "<version> 1.8 </version>"
                                        << "version"
                                        << " 1.8 ";
        QTest::newRow("capitalised tag") << "<Version>1.8</Version>"
                                         << "version"
                                         << "";
        QTest::newRow("blank before") << " <version>1.8</version>"
                                      << "version"
                                      << "";
        QTest::newRow("blank after") << "<version>1.8</version> "
                                     << "version"
                                     << "";
        QTest::newRow("no closing mark") << "<version>1.8"
                                         << "version"
                                         << "";
        // The line has six characters, while the opening and closing marks of "a" need seven
        // together, so no value can lie between them.
        QTest::newRow("marks overlap") << "<a>/a>"
                                       << "a"
                                       << "";
        QTest::newRow("empty line") << ""
                                    << "url"
                                    << "";
        // Only the outer marks are taken off. Inner tags and character entities come back as they
        // were sent, not decoded.
        QTest::newRow("markup inside kept") << "<important>a &amp; <b>b</b></important>"
                                            << "important"
                                            << "a &amp; <b>b</b>";
    }
    // QCOMPARE treats a null QString and an empty one as equal, so the rows that expect nothing do
    // not tell the two apart.
    void tagValue() {
        QFETCH(QString, line);
        QFETCH(QString, tag);
        QFETCH(QString, value);
        QCOMPARE(TagValue(line, tag), value);
    }

    // CR LF counts as one break, and a lone CR or LF as one each. A break ends a line and does not
    // open a new one, so "a", two breaks, "b" and two breaks give four entries: "a", empty, "b",
    // empty.
    void splitAnswerLines_data() {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QStringList>("lines");
        QTest::newRow("empty") << "" << QStringList{};
        QTest::newRow("one line, no break") << "a" << QStringList{"a"};
        QTest::newRow("final break adds nothing") << "a\r\n" << QStringList{"a"};
        QTest::newRow("mixed breaks") << "a\r\nb\nc\rd" << QStringList{"a", "b", "c", "d"};
        QTest::newRow("empty lines kept") << "a\r\n\r\nb\r\n\r\n" << QStringList{"a", "", "b", ""};
        QTest::newRow("CR CR is two breaks") << "a\r\rb" << QStringList{"a", "", "b"};
        // U+D800 is half of a surrogate pair and has no valid UTF-8 form. A splitter that went
        // through UTF-8 would replace it, and this row would fail.
        QTest::newRow("lone surrogate split like any text")
            << QStringLiteral("a") + QChar(0xD800) + QStringLiteral("\r\nb")
            << QStringList{QStringLiteral("a") + QChar(0xD800), "b"};
    }
    void splitAnswerLines() {
        QFETCH(QString, answer);
        QFETCH(QStringList, lines);
        QCOMPARE(SplitTextLines(answer), lines);
    }

    void scrambleRoundTrip_data() {
        QTest::addColumn<QString>("text");
        QTest::newRow("empty") << "";
        QTest::newRow("ascii address") << "https://www.example.test/download/larkspan-1.8.exe";
        // These characters take two or three bytes each in UTF-8, so a stored length counted in
        // characters would come out too short here.
        QTest::newRow("non-ascii")
            << QStringLiteral("https://b\u00fccher.example/\u4e0b\u8f7d?q=\u00e9");
        QTest::newRow("control characters") << "a\r\nb\tc";
        // In UTF-8 this character is EF BB BF, which a decoder may take for a byte order mark and
        // drop. It has to survive the round trip.
        QTest::newRow("leading U+FEFF") << QStringLiteral("\uFEFFhttps://h/a");
    }
    void scrambleRoundTrip() {
        QFETCH(QString, text);
        const QString stored = ScrambleText(text);
        // Each UTF-8 byte is stored as two hex digits, so "a\r\nb\tc" with its six bytes becomes
        // twelve digits.
        QCOMPARE(stored.size(), 2 * text.toUtf8().size());
        QVERIFY(QRegularExpression(QStringLiteral("^[0-9A-F]*$")).match(stored).hasMatch());
        QCOMPARE(UnscrambleText(stored), text);
        // Scrambling writes upper-case digits, but reading must accept lower-case ones as well.
        QCOMPARE(UnscrambleText(stored.toLower()), text);
        // A single digit left over at the end forms no pair and is ignored, not treated as an
        // error.
        QCOMPARE(UnscrambleText(stored + QLatin1Char('7')), text);
        // The plain hex of the text must not show up in the stored form. The empty text is left
        // out because every string contains the empty string.
        if (!text.isEmpty())
            QVERIFY(!stored.contains(QString::fromLatin1(text.toUtf8().toHex().toUpper())));
    }

    // One bad pair rejects the whole input: the result is empty, even when the pairs before it
    // decode well, as with the stored "abc" followed by G1.
    void unscrambleRejects_data() {
        QTest::addColumn<QString>("stored");
        QTest::newRow("zz") << "zz";
        QTest::newRow("bad pair after good ones") << ScrambleText("abc") + "G1";
        // Number parsers such as strtol accept a leading sign or blank, so "+1" and " 1" would
        // pass as the value 1 unless both characters are checked to be hex digits.
        QTest::newRow("sign in a pair") << "+1";
        QTest::newRow("blank in a pair") << " 1";
        // U+FB00 is a single character whose full upper-case form is the two letters FF. Changing
        // the case before checking the digits would turn it into a valid pair.
        QTest::newRow("letter that upper-cases to FF") << QStringLiteral("\ufb00");
    }
    void unscrambleRejects() {
        QFETCH(QString, stored);
        QCOMPARE(UnscrambleText(stored), QString());
    }

    void scrambleChainsBytes() {
        // Equal bytes in different places are stored differently.
        const QString stored = ScrambleText("aaaa");
        // Four one-byte characters give four pairs of two digits.
        QCOMPARE(stored.size(), 8);
        // Compares the first three pairs and needs only one neighbouring couple to differ, since
        // two neighbours may match by chance. A fixed byte-for-byte substitution would make all
        // the pairs equal and fail.
        QVERIFY(stored.mid(0, 2) != stored.mid(2, 2) || stored.mid(2, 2) != stored.mid(4, 2));
    }

    // The first equals sign of a field separates name and value and stays as it is; a later one
    // becomes %3D. A blank becomes %20 and not a plus sign, escapes use upper-case digits, and the
    // characters ~ - _ . pass unchanged.
    void formEncode_data() {
        QTest::addColumn<QStringList>("fields");
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("plain") << QStringList{"cmd=check", "version=1.7"}
                               << QByteArray("cmd=check&version=1.7");
        QTest::newRow("reserved characters") << QStringList{"a=b c+d%e&f=g~h-i_j.k"}
                                             << QByteArray("a=b%20c%2Bd%25e%26f%3Dg~h-i_j.k");
        // The accented letter is two bytes in UTF-8 and each byte gets its own escape. CR and LF
        // are both kept, as %0D and %0A.
        QTest::newRow("utf-8 and line breaks")
            << QStringList{QStringLiteral("t=\u00e9\r\n")} << QByteArray("t=%C3%A9%0D%0A");
        QTest::newRow("empty value") << QStringList{"guid="} << QByteArray("guid=");
    }
    void formEncode() {
        QFETCH(QStringList, fields);
        QFETCH(QByteArray, body);
        QCOMPARE(FormEncode(fields), body);
    }

    void postFormFieldsArriveIntact_data() {
        QTest::addColumn<bool>("overHttps");
        QTest::newRow("https") << true;
        QTest::newRow("http") << false;
    }
    // Sends fields full of characters that have a meaning in a form body and compares what the
    // server decoded with what went in. A missed escape would split a value at an ampersand, turn
    // a plus into a blank or change a line break.
    void postFormFieldsArriveIntact() {
        QFETCH(bool, overHttps);
        StandinServer& server = overHttps ? https_ : http_;
        const QStringList fields{
            QStringLiteral("cmd=feedback"),
            QStringLiteral("appname=ZORVANE - Larkspan"),
            QStringLiteral("feedback=a & b = c + 100% done\r\nline two\nthree\rfour"),
            QStringLiteral("email=j\u00fcrgen+x@b\u00fccher.example"),
            QStringLiteral("empty="),
            QStringLiteral("last=\u65e5\u672c\u8a9e =&"),
        };
        server.SetFeedbackAnswer("OK");
        const QString answer = PostForm(server.BaseUrl() + "/php/feedback.php", fields, 5000);
        QCOMPARE(answer, QStringLiteral("OK"));

        const QList<standin::MakerRequest> requests = server.MakerRequests();
        // Exactly one request also rules out a silent second attempt. QCOMPARE leaves the function
        // on a mismatch, so the index 0 below is not reached with an empty list.
        QCOMPARE(requests.size(), 1);
        QCOMPARE(requests[0].path, QByteArray("/php/feedback.php"));
        QCOMPARE(requests[0].contentType, QByteArray("application/x-www-form-urlencoded"));
        QCOMPARE(requests[0].fields, Pairs(fields));

        // MakerRequests gives the decoded form, while Requests gives the method and the headers as
        // they were received.
        const QList<standin::RecordedRequest> raw = server.Requests();
        QCOMPARE(raw.size(), 1);
        QCOMPARE(raw[0].method, QByteArray("POST"));
        // An HTTPS post must ask for the connection to be closed after the answer; a plain HTTP
        // post must not.
        if (overHttps)
            QCOMPARE(raw[0].header("Connection").toLower(), QByteArray("close"));
        else
            QVERIFY(raw[0].header("Connection").toLower() != "close");
    }

    // The address differs from the usual one only in the case of its scheme. The Connection header
    // tells which way the post was handled, because "close" is expected for HTTPS alone.
    void postFormSchemeIgnoresCase() {
        const QString address =
            https_.BaseUrl().replace(QStringLiteral("https://"), QStringLiteral("HTTPS://")) +
            "/php/check2.php";
        PostForm(address, {QStringLiteral("cmd=check")}, 5000);
        QCOMPARE(https_.MakerRequests().size(), 1);
        QCOMPARE(https_.Requests()[0].header("Connection").toLower(), QByteArray("close"));
    }

    // An answer with status 503 does not throw. PostForm returns its body like that of a 200, so
    // its callers cannot learn the status from the result.
    void postFormAnyStatusIsAnAnswer() {
        Fault fault;
        fault.kind = FaultKind::WrongStatus;
        fault.status = 503;
        https_.SetFault(Route::Check, fault);
        const QString answer =
            PostForm(https_.BaseUrl() + "/php/check2.php", {QStringLiteral("cmd=check")}, 5000);
        QVERIFY2(answer.startsWith(QLatin1String("<version>1.8</version>")), qPrintable(answer));
    }

    // The two handlers give different bodies, so the returned text tells whether the redirect was
    // followed: "moved" means that PostForm stopped at the 302, "followed" that it went on to the
    // second path.
    void postFormRedirectIsTheAnswer() {
        httplib::Server server;
        server.Post("/php/check2.php", [](const httplib::Request&, httplib::Response& res) {
            res.status = 302;
            res.set_header("Location", "/elsewhere");
            res.set_content("moved", "text/plain");
        });
        server.Post("/elsewhere", [](const httplib::Request&, httplib::Response& res) {
            res.set_content("followed", "text/plain");
        });
        // Binding comes before the thread starts because the address below needs the port number
        // that the system picks here.
        const int port = server.bind_to_any_port("127.0.0.1");
        std::thread thread([&] { server.listen_after_bind(); });
        const QString answer =
            PostForm(QStringLiteral("http://127.0.0.1:%1/php/check2.php").arg(port),
                     {QStringLiteral("cmd=check")}, 5000);
        // listen_after_bind returns only once the server is stopped, so joining first would wait
        // forever.
        server.stop();
        thread.join();
        // The comparison comes after the join because a failing one returns at once, and
        // destroying a std::thread that is still joinable ends the whole process.
        QCOMPARE(answer, QStringLiteral("moved"));
    }

    // The same word arrives in different bytes: the accented letter is the single byte E9 in
    // Latin-1 and the pair C3 A9 in UTF-8. All rows must give the same text, and a type without a
    // charset is read as UTF-8.
    void postFormDecodesDeclaredCharset_data() {
        QTest::addColumn<QByteArray>("contentType");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("text");
        QTest::newRow("latin-1") << QByteArray("text/plain; charset=ISO-8859-1")
                                 << QByteArray("caf\xe9") << QStringLiteral("caf\u00e9");
        QTest::newRow("utf-8") << QByteArray("text/plain; charset=utf-8")
                               << QByteArray("caf\xc3\xa9") << QStringLiteral("caf\u00e9");
        QTest::newRow("none declared: utf-8")
            << QByteArray("text/plain") << QByteArray("caf\xc3\xa9") << QStringLiteral("caf\u00e9");
    }
    void postFormDecodesDeclaredCharset() {
        QFETCH(QByteArray, contentType);
        QFETCH(QByteArray, body);
        QFETCH(QString, text);
        httplib::Server server;
        // The handler runs on the server's thread and refers to the row's local variables, which
        // stay alive because the thread is joined before the function returns.
        server.Post("/php/check2.php", [&](const httplib::Request&, httplib::Response& res) {
            res.set_content(body.toStdString(), contentType.constData());
        });
        const int port = server.bind_to_any_port("127.0.0.1");
        std::thread thread([&] { server.listen_after_bind(); });
        QString answer;
        // An Error leaving this function would skip the stop and the join below. Turning it into
        // text keeps the order intact and shows the message in the failed comparison.
        try {
            answer = PostForm(QStringLiteral("http://127.0.0.1:%1/php/check2.php").arg(port),
                              {QStringLiteral("cmd=check")}, 5000);
        } catch (const Error& e) {
            answer = QStringLiteral("failed: ") + e.Message();
        }
        server.stop();
        thread.join();
        QCOMPARE(answer, text);
    }

    // With no answer at all PostForm throws, unlike the case of an error status, whose body it
    // returns. The message must hold more than blanks; its wording is left open.
    void postFormRefusedThrows() {
        http_.SetRefusing(true);
        try {
            PostForm(http_.BaseUrl() + "/php/check2.php", {QStringLiteral("cmd=check")}, 5000);
            QFAIL("a refused connection gave an answer");
        } catch (const Error& e) {
            QVERIFY(!e.Message().trimmed().isEmpty());
        }
        http_.SetRefusing(false);
    }

    void postFormWholeAttemptIsBounded() {
        // A byte every 300 ms never trips the time-out on silence, and the whole
        // answer would take half a minute; the attempt ends after connect plus
        // response time-out all the same.
        Fault fault;
        fault.kind = FaultKind::Trickle;
        fault.chunkBytes = 1;
        fault.delayMs = 300;
        // The fault stays set when the test ends; init removes it before the next one.
        http_.SetFault(Route::Check, fault);
        try {
            PostForm(http_.BaseUrl() + "/php/check2.php", {QStringLiteral("cmd=check")}, 1000);
            QFAIL("a trickling answer arrived within the bound");
        } catch (const Error& e) {
            // A refused or broken connection would throw an Error too, so the wording is checked
            // to make sure that the time limit ended the attempt.
            QVERIFY2(e.Message().contains(QLatin1String("timed out")), qPrintable(e.Message()));
        }
    }

    void makerPostHttpsAnswers() {
        // The variable carries host and port without a scheme, since MakerPost tries the schemes
        // itself.
        qputenv("LARKSPAN_MAKER_HOST", https_.HostPort().toUtf8());
        const MakerPostResult result =
            MakerPost(QString::fromLatin1(kCheckPath), {QStringLiteral("cmd=check")}, 5000, true);
        QVERIFY(result.answer.has_value());
        QVERIFY(result.answer->startsWith(QLatin1String("<version>1.8</version>\r\n")));
        // Plain HTTP was allowed but not needed: once HTTPS has answered, no failure is recorded
        // and the second scheme is not used.
        QVERIFY(!result.httpsFailure && !result.httpFailure && !result.plainHttpAnswered);
        QCOMPARE(https_.MakerRequests().size(), 1);
    }

    void makerPostFallsBackOnlyWhenAllowed_data() {
        QTest::addColumn<bool>("allowPlainHttp");
        QTest::newRow("fallback on") << true;
        QTest::newRow("fallback off") << false;
    }
    // The HTTPS failure is reported in both rows, even when plain HTTP then brings an answer. The
    // HTTP failure is empty in both, but for different reasons: with the fallback on, HTTP
    // succeeded; with it off, HTTP was not tried.
    void makerPostFallsBackOnlyWhenAllowed() {
        QFETCH(bool, allowPlainHttp);
        // HTTPS to a plain HTTP server fails in the TLS handshake.
        qputenv("LARKSPAN_MAKER_HOST", http_.HostPort().toUtf8());
        const QStringList fields{QStringLiteral("cmd=check"), QStringLiteral("guid=g & h")};
        const MakerPostResult result =
            MakerPost(QString::fromLatin1(kCheckPath), fields, 5000, allowPlainHttp);
        QVERIFY(result.httpsFailure.has_value());
        QVERIFY(!result.httpsFailure->trimmed().isEmpty());
        QVERIFY(!result.httpFailure);
        QCOMPARE(result.plainHttpAnswered, allowPlainHttp);
        QCOMPARE(result.answer.has_value(), allowPlainHttp);
        const QList<standin::MakerRequest> requests = http_.MakerRequests();
        // The failed handshake leaves no form post in the records, so the one request is the HTTP
        // attempt with the same path and fields. With the fallback off, zero requests show that
        // the fields were not sent unencrypted.
        if (allowPlainHttp) {
            QCOMPARE(requests.size(), 1);
            QCOMPARE(requests[0].path, QByteArray(kCheckPath));
            QCOMPARE(requests[0].fields, Pairs(fields));
        } else {
            QCOMPARE(requests.size(), 0);
        }
    }

    void makerPostBothSchemesFail() {
        http_.SetRefusing(true);
        qputenv("LARKSPAN_MAKER_HOST", http_.HostPort().toUtf8());
        const MakerPostResult result =
            MakerPost(QString::fromLatin1(kCheckPath), {QStringLiteral("cmd=check")}, 5000, true);
        // Switched back before the checks, because a failing check leaves the function at once.
        http_.SetRefusing(false);
        QVERIFY(!result.answer);
        // Each scheme keeps its own failure, so the second does not overwrite the first.
        QVERIFY(result.httpsFailure && result.httpFailure);
        QVERIFY(!result.plainHttpAnswered);
    }

    // The macro states which default the build is expected to have. It has to be defined exactly
    // when the library is built with the fallback on, or this test fails.
    void fallbackIsOffByDefault() {
#ifndef LARKSPAN_EXPECT_PLAIN_HTTP_FALLBACK
        QVERIFY(!MakerPlainHttpFallbackDefault());
#else
        QVERIFY(MakerPlainHttpFallbackDefault());
#endif
    }

    // Fixed results pin the derivation: any change to it would give the same machine a different
    // identifier. The case of the hex digits and the final line break have no influence on the
    // result.
    void machineIdFromFile_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("id");
        // Expected values computed independently (HMAC-SHA256 in another language).
        QTest::newRow("known machine id") << QByteArray("0123456789abcdef0123456789abcdef\n")
                                          << QStringLiteral("6fb38283-bbaf-4dda-8930-d08fa17c8428");
        QTest::newRow("upper-case hex reads the same")
            << QByteArray("0123456789ABCDEF0123456789ABCDEF\n")
            << QStringLiteral("6fb38283-bbaf-4dda-8930-d08fa17c8428");
    }
    void machineIdFromFile() {
        QFETCH(QByteArray, content);
        QFETCH(QString, id);
        QTemporaryDir dir;
        QFile file(dir.filePath("machine-id"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
        // Closing writes out what QFile still buffers, which has to happen before ReadMachineId
        // opens the file by its name.
        file.close();
        const QString value = ReadMachineId(file.fileName());
        QCOMPARE(value, id);
        QVERIFY(kGuidShape.match(value).hasMatch());
    }

    // Keeps two outcomes apart: a missing, empty or uninitialized file gives an empty identifier,
    // while a file with other text that is not an id throws.
    void machineIdMissingOrMalformed() {
        QTemporaryDir dir;
        QCOMPARE(ReadMachineId(dir.filePath("absent")), QString());
        QFile file(dir.filePath("machine-id"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("not a machine id\n");
        file.close();
        QVERIFY_THROWS_EXCEPTION(Error, ReadMachineId(file.fileName()));
        // A machine that has not booted yet has no id: empty, and nothing to report.
        for (const QByteArray& unset : {QByteArray(""), QByteArray("uninitialized\n")}) {
            // The first pass writes no bytes at all, so it depends on the file being emptied here;
            // the malformed text left from above would throw.
            QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write(unset);
            file.close();
            QCOMPARE(ReadMachineId(file.fileName()), QString());
        }
    }

    void machineIdOfThisMachine() {
        const QString first = ReadMachineId();
        // Two calls must agree, and this is checked even on machines where the rest of the test is
        // skipped.
        QCOMPARE(ReadMachineId(), first);
        QFile file(QStringLiteral("/etc/machine-id"));
        if (!file.open(QIODevice::ReadOnly))
            QSKIP("this machine has no /etc/machine-id");
        const QByteArray raw = file.readAll().trimmed();
        QVERIFY2(kGuidShape.match(first).hasMatch(), qPrintable(first));
        const QString bare = QString(first).remove(QLatin1Char('-'));
        // The raw id must not appear in the derived one. The dashes are removed first, as they
        // would hide a match.
        QVERIFY(!bare.contains(QString::fromLatin1(raw), Qt::CaseInsensitive));
        // Looks for a partial copy as well. Twelve digits reach just up to the version digit,
        // which is 4 whatever the raw id holds and would break the match of a longer piece.
        QVERIFY(!QString::fromLatin1(raw).contains(bare.left(12), Qt::CaseInsensitive));
    }

    // The encoding suffix is dropped and the underscore becomes a dash, so de_DE.UTF-8 gives
    // de-DE. C and POSIX name no language and give "xx".
    void localeCode_data() {
        QTest::addColumn<QString>("lcAll");
        QTest::addColumn<QString>("code");
        QTest::newRow("german, Germany") << "de_DE.UTF-8"
                                         << "de-DE";
        QTest::newRow("english, US") << "en_US.UTF-8"
                                     << "en-US";
        QTest::newRow("portuguese, Brazil") << "pt_BR"
                                            << "pt-BR";
        QTest::newRow("C locale") << "C"
                                  << "xx";
        QTest::newRow("POSIX locale") << "POSIX"
                                      << "xx";
    }
    // Each row runs a separate program because a process takes its locale from the environment it
    // starts with. LC_ALL overrides the other locale variables, so the settings of the machine
    // running the test do not leak in.
    void localeCode() {
        QFETCH(QString, lcAll);
        QFETCH(QString, code);
        QProcess probe;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("LC_ALL"), lcAll);
        env.insert(QStringLiteral("LANG"), lcAll);
        probe.setProcessEnvironment(env);
        probe.start(QStringLiteral(LARKSPAN_BIN_DIR "/update_probe"), {QStringLiteral("locale")});
        // Also returns false when the program could not be started, so a missing probe fails here
        // and not in the comparison of its output.
        QVERIFY(probe.waitForFinished(60000));
        QCOMPARE(probe.exitCode(), 0);
        QCOMPARE(QString::fromUtf8(probe.readAllStandardOutput()).trimmed(), code);
    }

    // A service pack of 0 leaves the words out entirely, with no "Service Pack 0" in the text.
    void osDescriptionFormat_data() {
        QTest::addColumn<int>("servicePack");
        QTest::addColumn<bool>("x86_64");
        QTest::addColumn<QString>("text");
        QTest::newRow("no service pack, 64-bit")
            << 0 << true << "Windows 10 (Version 10.0, Build 19045, 64-bit Edition)";
        QTest::newRow("service pack, 32-bit")
            << 3 << false
            << "Windows 10 Service Pack 3 (Version 10.0, Build 19045, 32-bit Edition)";
    }
    void osDescriptionFormat() {
        QFETCH(int, servicePack);
        QFETCH(bool, x86_64);
        QFETCH(QString, text);
        QCOMPARE(FormatOsDescription("Windows 10", 10, 0, 19045, servicePack, x86_64), text);
    }

    // The value may stand in double quotes, in single quotes or bare. The last row has only NAME,
    // which must not be taken in place of PRETTY_NAME.
    void osReleasePrettyName_data() {
        QTest::addColumn<QByteArray>("osRelease");
        QTest::addColumn<QString>("name");
        QTest::newRow("double quotes")
            << QByteArray(
                   "NAME=\"Debian GNU/Linux\"\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\n")
            << "Debian GNU/Linux 12 (bookworm)";
        QTest::newRow("single quotes")
            << QByteArray("PRETTY_NAME='Fedora Linux 39'\n") << "Fedora Linux 39";
        QTest::newRow("unquoted") << QByteArray("PRETTY_NAME=Arch\n") << "Arch";
        // After the C++ escapes are resolved, the file holds a backslash before each inner quote.
        // The backslashes are removed and the inner quotes do not end the value.
        QTest::newRow("escaped quote")
            << QByteArray("PRETTY_NAME=\"My \\\"OS\\\" 1\"\n") << "My \"OS\" 1";
        QTest::newRow("absent") << QByteArray("NAME=x\n") << "";
    }
    void osReleasePrettyName() {
        QFETCH(QByteArray, osRelease);
        QFETCH(QString, name);
        QCOMPARE(OsReleasePrettyName(osRelease), name);
    }

    void osDescriptionOfThisMachine() {
        const QString text = OsDescription();
        // The numbers depend on the machine, so only their form is checked.
        QVERIFY2(
            QRegularExpression(
                QStringLiteral("^.+ \\(Version \\d+\\.\\d+, Build \\d+, (64|32)-bit Edition\\)$"))
                .match(text)
                .hasMatch(),
            qPrintable(text));
        QFile osRelease(QStringLiteral("/etc/os-release"));
        if (osRelease.open(QIODevice::ReadOnly)) {
            const QString name = OsReleasePrettyName(osRelease.readAll());
            // The name must be followed directly by the version bracket, which also means that no
            // service pack text comes between them here.
            if (!name.isEmpty())
                QVERIFY(text.startsWith(name + QStringLiteral(" (Version ")));
        }
    }

private:
    StandinServer https_;
    StandinServer http_;
};

// Creates a QCoreApplication without a GUI, so these tests run without a display.
QTEST_GUILESS_MAIN(MakerServiceTest)
#include "tst_maker_service.moc"
