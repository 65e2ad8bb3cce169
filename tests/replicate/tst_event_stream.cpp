// The event-stream reader: one table of streams and the events they give, each read
// whole, split in two at every point, and byte by byte.

#include "replicate/event_stream.h"

#include <QtTest>

using namespace larkspan;

namespace {

// "type|data|last id" per event.
QStringList Described(const QList<StreamEvent>& events) {
    // Flattening each event to one string lets a single QCOMPARE check type, data and last id, and
    // a mismatch prints readable text. An event read before an id was given ends in a bare '|', as
    // in "message|one|".
    QStringList described;
    for (const StreamEvent& event : events)
        described << event.type + u'|' + event.data + u'|' + event.lastEventId;
    return described;
}

} // namespace

class EventStreamTest : public QObject {
    Q_OBJECT

private slots:
    // The last two columns hold what the reader keeps after the whole stream, not what belongs to
    // one event.
    void events_data() {
        QTest::addColumn<QByteArray>("stream");
        QTest::addColumn<QStringList>("events");
        QTest::addColumn<QString>("lastId");
        QTest::addColumn<qint64>("retryMs"); // -1: none

        // The done event has no id line and so repeats the id before it. The blank line after the
        // keep-alive ends a block without data and gives no event.
        QTest::newRow("the service's shape: outputs, a keep-alive comment, done")
            << QByteArray("event: output\nid: 1690212292:0\ndata: Once\n\n"
                          "event: output\nid: 1690212292:1\ndata:  upon\n\n: keep-alive\n\n"
                          "event: done\ndata: {}\n\n")
            << QStringList{"output|Once|1690212292:0", "output| upon|1690212292:1",
                           "done|{}|1690212292:1"}
            << QStringLiteral("1690212292:1") << qint64(-1);
        QTest::newRow("two data lines joined with LF")
            << QByteArray("event: output\ndata:  a time\ndata: and more\n\n")
            << QStringList{"output| a time\nand more|"} << QString() << qint64(-1);
        QTest::newRow("CR LF line ends")
            << QByteArray("event: output\r\nid: 7\r\ndata: a\r\ndata: b\r\n\r\n")
            << QStringList{"output|a\nb|7"} << QStringLiteral("7") << qint64(-1);
        // In "a\r\r" the second CR is the empty line that ends the event. In "b\r\r\n" the first
        // CR ends the data line and the CR LF after it counts as one line end.
        QTest::newRow("CR line ends, and CR then CR LF")
            << QByteArray("event: output\rdata: a\r\rdata: b\r\r\n")
            << QStringList{"output|a|", "message|b|"} << QString() << qint64(-1);
        // The later mark becomes part of the field name, so that line is an unknown field and its
        // block has no data. The literals are split after \xBF because the "da" of "data" would
        // otherwise be read as more hex digits.
        QTest::newRow("a byte-order mark at the start is skipped, later it is text")
            << QByteArray("\xEF\xBB\xBF"
                          "data: one\n\n\xEF\xBB\xBF"
                          "data: two\n\n")
            << QStringList{"message|one|"} << QString() << qint64(-1);
        // A bare "event" leaves the type at its default, message, and two empty data lines join to
        // a single LF.
        QTest::newRow("a field without colon has an empty value")
            << QByteArray("data\n\nevent\ndata\ndata\n\n")
            << QStringList{"message||", "message|\n|"} << QString() << qint64(-1);
        QTest::newRow("only one blank after the colon is dropped")
            << QByteArray("data:x\n\ndata:  y\n\n") << QStringList{"message|x|", "message| y|"}
            << QString() << qint64(-1);
        // The type of the block without data is dropped too: the next event is a message, not an
        // output.
        QTest::newRow("no data line, no event; its id still counts")
            << QByteArray("event: output\nid: 3\n\ndata: z\n\n") << QStringList{"message|z|3"}
            << QStringLiteral("3") << qint64(-1);
        // The NUL is added as a char of its own, since a QByteArray made from a literal ends at
        // the first NUL.
        QTest::newRow("an id holding NUL is ignored, an empty one clears it")
            << QByteArray("id: 1\ndata: a\n\nid: 2") + '\0' +
                   QByteArray("x\ndata: b\n\nid\ndata: c\n\n")
            << QStringList{"message|a|1", "message|b|1", "message|c|"} << QString() << qint64(-1);
        QTest::newRow("comments and unknown fields are ignored")
            << QByteArray(":hello\n: more\nfoo: bar\nDATA: no\ndata: yes\n\n")
            << QStringList{"message|yes|"} << QString() << qint64(-1);
        // The two bad retry lines leave the 1500 read before them in place.
        QTest::newRow("retry with digits only; others are ignored")
            << QByteArray("retry: 1500\nretry: 20x\nretry\ndata: r\n\n")
            << QStringList{"message|r|"} << QString() << qint64(1500);
        QTest::newRow("an unfinished event at the end is no event")
            << QByteArray("data: done\n\ndata: cut\n") << QStringList{"message|done|"} << QString()
            << qint64(-1);
        QTest::newRow("UTF-8 of several bytes")
            << QByteArray("event: output\ndata: gr\xC3\xBC\xC3\x9F \xF0\x9F\x98\x80\n\n")
            << QStringList{QString::fromUtf8("output|gr\xC3\xBC\xC3\x9F \xF0\x9F\x98\x80|")}
            << QString() << qint64(-1);
    }

    void events() {
        QFETCH(QByteArray, stream);
        QFETCH(QStringList, events);
        QFETCH(QString, lastId);
        QFETCH(qint64, retryMs);

        EventStreamReader whole;
        QCOMPARE(Described(whole.Feed(stream)), events);
        QCOMPARE(whole.LastEventId(), lastId);
        QCOMPARE(whole.RetryMs().value_or(-1), retryMs);

        // Both ends are included, so an empty first or second piece is tried too. In between, the
        // cut falls inside CR LF pairs, the byte-order mark and UTF-8 sequences. Each cut needs a
        // new reader, because a reader carries its state from one call to the next.
        for (qsizetype split = 0; split <= stream.size(); ++split) {
            EventStreamReader reader;
            QList<StreamEvent> read = reader.Feed(stream.left(split));
            read += reader.Feed(stream.mid(split));
            QCOMPARE(Described(read), events);
        }
        EventStreamReader bytes;
        QList<StreamEvent> read;
        // This overload appends to the list it is given, so the events of all calls gather in one
        // list.
        for (const char c : stream)
            bytes.Feed(&c, 1, read);
        QCOMPARE(Described(read), events);
        QCOMPARE(bytes.LastEventId(), lastId);
    }

    // A new connection drops what the last one left unfinished and keeps the last id.
    void reconnectionKeepsTheLastId() {
        EventStreamReader reader;
        // The first piece stops right after a CR, with a data line pending. After Reconnected()
        // neither may show: "cut off" must not join "b", and the byte-order mark counts as the
        // start of a stream again. The id 5 comes from the finished event.
        reader.Feed(QByteArray("id: 5\ndata: a\n\ndata: cut off\r"));
        reader.Reconnected();
        QCOMPARE(Described(reader.Feed(QByteArray("\xEF\xBB\xBF"
                                                  "data: b\n\n"))),
                 QStringList{"message|b|5"});
    }
};

QTEST_GUILESS_MAIN(EventStreamTest)
#include "tst_event_stream.moc"
