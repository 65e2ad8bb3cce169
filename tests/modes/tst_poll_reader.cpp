// Reading chat and image polls in one pass, and poll after poll: whatever the reader
// skips as known, each poll reads exactly as the whole document does.

#include "modes/poll_reader.h"
#include "poll_reference.h"

#include <QRandomGenerator>
#include <QtTest>

using namespace larkspan;

namespace {

// "status" first, the array, then members that change from poll to poll.
QString Body(const QString& elements, const QString& status = QStringLiteral("processing")) {
    // The two-argument arg() fills %1 and %2 in one pass, so a status containing %2 would be left
    // alone. The value n is the length of the elements text, 18 for "Hel","lo",", wor" with its
    // quotes, so the tail changes whenever the array grows.
    return QStringLiteral(R"({"id":"p1","status":"%1","output":[%2],"metrics":{"n":%3}})")
        .arg(status, elements)
        .arg(elements.size());
}

// Reading moves the reader on to this poll, so call it once per body and in order. The text in why
// is set only on a mismatch and shows just the outputs; if those two look alike, the status
// differs.
bool SameAsReference(PollReader& reader, const QString& raw, QString& why) {
    const PollState read = reader.Read(raw, JobKind::Chat);
    const PollState reference = test::ReferenceArrayPoll(raw);
    if (read.hasStatus == reference.hasStatus && read.status == reference.status &&
        read.output == reference.output)
        return true;
    why = QStringLiteral("read \"%1\" where the document gives \"%2\", from %3")
              .arg(read.output, reference.output, raw);
    return false;
}

} // namespace

// The chatPoll tests give each body to ParsePoll() on its own. The others feed a series to one
// PollReader, whose memory of the previous poll is what they put to the test.
class PollReaderTest : public QObject {
    Q_OBJECT

private slots:
    void chatPollReadsAsTheWholeDocument_data();
    void chatPollReadsAsTheWholeDocument();
    void chatPollReadsRandomBodiesAsTheWholeDocument();
    void readsEachPollAsTheWholeDocument_data();
    void readsEachPollAsTheWholeDocument();
    void skipsOnlyWhatItReadBefore();
    void readsRandomSequencesAsTheWholeDocument();
};

// Bodies where reading in one pass could go astray: members of the same name, nesting,
// escapes, pieces that are not UTF-8 on their own, and texts that are not JSON.
void PollReaderTest::chatPollReadsAsTheWholeDocument_data() {
    // Rows carry no expected result, as the reference reader supplies it. A new case therefore
    // needs only its body.
    QTest::addColumn<QString>("raw");
    const auto row = [](const char* name, const char* raw) {
        QTest::newRow(name) << QString::fromUtf8(raw);
    };
    row("first status and output count",
        R"({"status":"a","output":["x"],"status":"b","output":["y"]})");
    row("first status unreadable", R"({"status":[1],"status":"b","output":["x"]})");
    row("first output not an array", R"({"output":"s","status":"b","output":["x"]})");
    row("nested status and output ignored",
        R"({"x":{"status":"n","output":["in"]},"output":[["a",{"output":["b"]}],"c"],"status":"p"})");
    row("status null, bool, number", R"({"status":null,"output":[true,null,-1.5e3]})");
    row("status true", R"({"status":true})");
    // The first key is "status" followed by a NUL character. Comparing keys as C strings would
    // stop at the NUL and take it for the real one.
    row("key with a NUL", R"({"status\u0000":"x","status":"y"})");
    row("lone low surrogates apart",
        R"({"status":"s","output":["a\udc00","\udc01b","\ud83d\ude00"]})");
    row("surrogate escapes across pieces", R"({"status":"s","output":["\udc00","\udc00"]})");
    row("escapes and BOMs",
        R"({"status":"\ufeffs","output":["\ufeffa","\ufeff","\"\\\/\b\f\n\r\t"]})");
    row("empty object", "{}");
    row("root array", R"([{"status":"s"}])");
    row("root string", R"("status")");
    // In this row and the next, a complete object is followed by more text. Stopping once status
    // and output are known would miss that the text as a whole is not one JSON document.
    row("trailing text", R"({"status":"s"} x)");
    row("two documents", R"({"status":"s"}{"status":"t"})");
    // The text ends inside the second string, after a status and a complete element have already
    // been passed.
    row("cut short", R"({"status":"s","output":["a","b)");
    row("bad escape", R"({"status":"s","output":["\x"]})");
    row("lone high surrogate", R"({"status":"s","output":["\ud800"]})");
    row("blank", "  ");
    row("empty", "");
}

void PollReaderTest::chatPollReadsAsTheWholeDocument() {
    QFETCH(QString, raw);
    // Both kinds join the elements of an array, so one reference serves for both.
    for (const JobKind kind : {JobKind::Chat, JobKind::Image}) {
        const PollState read = ParsePoll(raw, kind);
        const PollState reference = test::ReferenceArrayPoll(raw);
        QCOMPARE(read.hasStatus, reference.hasStatus);
        // Compared even when there is no status, so text that isn't JSON must leave these fields
        // just as the reference does.
        QCOMPARE(read.status, reference.status);
        QCOMPARE(read.output, reference.output);
    }
}

namespace {

// A random JSON-like text built from pieces that matter to the reading: the two member
// names, values of every kind, escapes, and now and then a broken piece.
class RandomBody {
public:
    // The seed fixes the whole sequence, so a failing body turns up again on the next run. Adding
    // or reordering a random draw changes the bodies that follow it.
    explicit RandomBody(quint32 seed) : random_(seed) {}

    // Nine bodies in ten have an object at the root, the only kind with members to find; the rest
    // start with any value. Each call discards the previous text.
    QString Make() {
        text_.clear();
        if (Chance(90))
            Object(0);
        else
            Value(0);
        // The + 1 lets the stray character land after the last one too.
        if (Chance(10)) // a cut or a stray character: mostly not JSON any more
            text_.insert(Pick(text_.size() + 1), Choose({"\"", ",", "]", "}", "x"}));
        return text_;
    }

private:
    bool Chance(int percent) { return int(random_.bounded(100)) < percent; }
    // Gives 0 to n - 1, so n has to be at least 1 and fit into 32 bits.
    qsizetype Pick(qsizetype n) { return qsizetype(random_.bounded(quint32(n))); }
    QString Choose(std::initializer_list<const char*> options) {
        return QString::fromUtf8(options.begin()[Pick(qsizetype(options.size()))]);
    }

    void Value(int depth) {
        // Below depth 3 the draw is 0 to 6: one scalar, three strings, two objects and one array
        // in seven. From depth 3 on it is 0 to 3, which leaves scalars and strings, and that is
        // what ends the recursion.
        switch (random_.bounded(depth < 3 ? 7 : 4)) {
        case 0:
            text_ += Choose({"null", "true", "false", "0", "-1.5e3", "12"});
            break;
        case 1:
        case 2:
        case 3:
            String();
            break;
        case 4:
        case 5:
            Object(depth);
            break;
        default:
            Array(depth);
        }
    }
    void String() {
        text_ += u'"';
        // Joins up to three pieces, or none for an empty string. The member names are among them
        // so that "status" and "output" also turn up as values, where they must not be taken for
        // keys.
        for (qsizetype n = Pick(4); n > 0; --n)
            text_ += Choose({"a", " b", R"(\n)", R"(\")", R"(\u00e9)", R"(\ufeff)", R"(\udc00)",
                             R"(\ud83d\ude00)", R"(\u0000)", "\xc3\xa9", "\xf0\x9f\x98\x80",
                             "status", "output"});
        text_ += u'"';
    }
    void Object(int depth) {
        text_ += u'{';
        // Up to four members, and names may repeat. "output" is listed twice below to make it half
        // of all names, so duplicates are common.
        for (qsizetype n = Pick(5), i = 0; i < n; ++i) {
            if (i > 0)
                text_ += u',';
            const QString name = Choose({R"("status")", R"("output")", R"("output")", R"("x")"});
            text_ += name + u':';
            // Value() gives an array only one time in seven, too rarely to exercise the output
            // path, so most "output" members are steered to one here. The depth test keeps this
            // shortcut from getting round the limit in Value().
            if (name == uR"("output")" && depth < 3 && Chance(60))
                Array(depth + 1);
            else
                Value(depth + 1);
        }
        text_ += u'}';
    }
    void Array(int depth) {
        text_ += u'[';
        for (qsizetype n = Pick(6), i = 0; i < n; ++i) {
            if (i > 0)
                text_ += u',';
            Value(depth + 1);
        }
        text_ += u']';
    }

    QRandomGenerator random_;
    QString text_;
};

} // namespace

void PollReaderTest::chatPollReadsRandomBodiesAsTheWholeDocument() {
    RandomBody bodies(20261216);
    int withStatus = 0;
    int withOutput = 0;
    for (int i = 0; i < 20000; ++i) {
        const QString raw = bodies.Make();
        const PollState read = ParsePoll(raw, JobKind::Chat);
        const PollState reference = test::ReferenceArrayPoll(raw);
        if (read.hasStatus != reference.hasStatus || read.status != reference.status ||
            read.output != reference.output)
            QFAIL(qPrintable(QStringLiteral("read differently: ") + raw));
        // Adds 1 or 0. The counts come from the reference, so the check after the loop measures
        // the bodies and not the reader: over 10% must have a status and over 2.5% some output.
        withStatus += reference.hasStatus;
        withOutput += !reference.output.isEmpty();
    }
    // The bodies reach the interesting paths, not only parse errors.
    QVERIFY2(
        withStatus > 2000 && withOutput > 500,
        qPrintable(
            QStringLiteral("%1 with a status, %2 with output").arg(withStatus).arg(withOutput)));
}

// Each row: the bodies of successive polls, separated by "|".
void PollReaderTest::readsEachPollAsTheWholeDocument_data() {
    // The separator splits the row before any parsing, so no body here may contain "|", not even
    // inside a string.
    QTest::addColumn<QString>("polls");
    const auto row = [](const char* name, const char* polls) {
        QTest::newRow(name) << QString::fromUtf8(polls);
    };
    row("grows", R"({"status":"s","output":["a","b"]}|{"status":"s","output":["a","b","c"]}|)"
                 R"({"status":"t","output":["a","b","c","d\n"]})");
    // The first element changes but keeps its length, so the kept part has to be compared by
    // content, not by size.
    row("an earlier element changed",
        R"({"status":"s","output":["a","b","c"]}|{"status":"s","output":["x","b","c","d"]})");
    // Up to and including the comma after "b" the second body repeats the first, then the array
    // closes. Resuming after that comma must still notice that an element is missing and the text
    // is not JSON.
    row("a trailing comma where the next element was",
        R"({"status":"s","output":["a","b","c"]}|{"status":"s","output":["a","b",]})");
    row("a trailing comma after spaces",
        R"({"status":"s","output":["a","b","c"]}|{"status":"s","output":["a","b", 
 ]})");
    row("shrinks", R"({"status":"s","output":["a","b","c"]}|{"status":"s","output":["a"]})");
    row("emptied", R"({"status":"s","output":["a","b","c"]}|{"status":"s","output":[]})");
    // The second body repeats the first through the digit 1, but the number goes on to 12. An
    // element counts as known only together with the comma after it.
    row("a number at the edge grows",
        R"({"status":"s","output":["a",1,"c"]}|{"status":"s","output":["a",12,"c"]})");
    row("other kinds of elements follow",
        R"({"status":"s","output":[["a"],"b","c"]}|{"status":"s","output":[["a"],"b",{"x":1},null,[],7]})");
    row("spaces between elements",
        "{\"status\":\"s\",\"output\":[ \"a\" ,\n\"b\"\t, \"c\" ]}|"
        "{\"status\":\"s\",\"output\":[ \"a\" ,\n\"b\"\t, \"c\" , \"d\"]}");
    // The longer start shifts the array within the body, so a position remembered from the start
    // of the body would point to the wrong place.
    row("the array moves in the body",
        R"({"status":"s","output":["a","b","c"]}|{"id":"longer id","status":"s","output":["a","b","c","d"]})");
    // The array itself grows as usual, yet another member of the same name now stands before it.
    // Matching array text alone doesn't show that it is the one to read.
    row("an earlier member named output now comes first",
        R"({"status":"s","output":["a","b","c"]}|{"output":"x","status":"s","output":["a","b","c","d"]})");
    row("the array nested elsewhere",
        R"({"status":"s","output":["a","b","c"]}|{"status":"s","x":{"output":["a","b","c","d"]}})");
    row("the status goes, then comes back",
        R"({"status":"s","output":["a","b","c"]}|{"output":["a","b","c","d"]}|)"
        R"({"status":"s","output":["a","b","c","d","e"]})");
    // The middle body stops after a comma. The poll after it must come out right whatever the
    // reader kept from the failed one.
    row("a broken body between",
        R"({"status":"s","output":["a","b","c"]}|{"status":"s","output":["a","b","c",|)"
        R"({"status":"s","output":["a","b","c","d"]})");
    // The elements are fine and the fault follows the array, so the rest of the body has to be
    // checked even when the array is mostly skipped.
    row("the body broken after the array",
        R"({"status":"s","output":["a","b","c"]}|{"status":"s","output":["a","b","c","d"]} x)");
    row("a broken element after the known ones",
        R"({"status":"s","output":["a","b","c"]}|{"status":"s","output":["a","b","\x"]})");
    row("lone surrogates and characters beyond U+FFFF",
        R"({"status":"s","output":["\udc00","\ud83d\ude00","é"]}|)"
        R"({"status":"s","output":["\udc00","\ud83d\ude00","é","\udc00x"]})");
}

void PollReaderTest::readsEachPollAsTheWholeDocument() {
    QFETCH(QString, polls);
    // One reader takes all polls of a row, and each row begins with a new one that knows nothing.
    PollReader reader;
    QString why;
    for (const QString& raw : polls.split(u'|'))
        QVERIFY2(SameAsReference(reader, raw, why), qPrintable(why));
}

void PollReaderTest::skipsOnlyWhatItReadBefore() {
    PollReader reader;
    // The third token starts with a comma inside its quotes, so splitting the array text at commas
    // would cut it in two.
    QCOMPARE(reader.Read(Body(R"("Hel","lo",", wor")"), JobKind::Chat).output,
             QStringLiteral("Hello, wor"));
    QCOMPARE(reader.SkippedBytes(), 0);
    // The array grew: what came before its last element is not read again.
    QCOMPARE(reader.Read(Body(R"("Hel","lo",", wor","ld")"), JobKind::Chat).output,
             QStringLiteral("Hello, world"));
    // The last element of the previous poll had no comma after it and is read again. Skipped are
    // "Hel", and "lo", with quotes and commas: 6 + 5 = 11 bytes.
    QCOMPARE(reader.SkippedBytes(), qsizetype(std::strlen(R"("Hel","lo",)")));
    QCOMPARE(reader.Read(Body(R"("Hel","lo",", wor","ld","!")"), JobKind::Chat).output,
             QStringLiteral("Hello, world!"));
    // Now ", wor" has its comma as well, which adds 8 bytes and makes 19. The count is for the
    // latest poll, not a running total.
    QCOMPARE(reader.SkippedBytes(), qsizetype(std::strlen(R"("Hel","lo",", wor",)")));
    // Another answer: read whole.
    QCOMPARE(reader.Read(Body(R"("Bye","lo",", wor","ld","!","?")"), JobKind::Chat).output,
             QStringLiteral("Byelo, world!?"));
    QCOMPARE(reader.SkippedBytes(), 0);
}

namespace {

// A body made of parts that each poll may keep or change.
struct RandomPolls {
    // Stays the first member because the test fills this struct by position.
    QRandomGenerator random;
    QStringList elements;
    QString before = QStringLiteral(R"("status":"processing")");
    QString after = QStringLiteral(R"("error":null)");

    qsizetype Pick(qsizetype n) { return qsizetype(random.bounded(quint32(n))); }
    QString Choose(std::initializer_list<const char*> options) {
        return QString::fromUtf8(options.begin()[Pick(qsizetype(options.size()))]);
    }
    QString Element() {
        return Choose({R"("a")", R"(" b\n")", R"("\u00e9")", R"("\udc00")", R"("\ud83d\ude00")",
                       R"("é")", "12", "1.5", "null", "true", R"(["x"])", R"({"y":"z"})", "[]",
                       R"("")", R"("\"")"});
    }

    // The next poll: mostly the same answer grown, sometimes changed in another way.
    QString Next() {
        // Cases 0 to 3 each make one kind of change; the other eight in twelve append one to four
        // elements. The fields keep their values, so a changed start or end stays until it is
        // drawn again.
        switch (Pick(12)) {
        case 0: // an element changed
            if (!elements.isEmpty())
                elements[Pick(elements.size())] = Element();
            break;
        case 1: // shrunk
            // The length is drawn from 0 to the full size, so this can also empty the array or
            // leave it as it was.
            elements = elements.mid(0, Pick(elements.size() + 1));
            break;
        case 2:
            // Some choices leave out the status or put another "output" in front of the array,
            // which changes what the body means while the array text stays the same.
            before = Choose({R"("status":"processing")", R"("id":"x","status":"s")",
                             R"("output":"first","status":"s")", R"("x":1)", ""});
            break;
        case 3:
            after = Choose({R"("error":null)", R"("status":"late")", R"("output":["no"])", ""});
            break;
        default:
            for (qsizetype n = Pick(4); n >= 0; --n)
                elements.append(Element());
        }
        // The separator is drawn anew for every poll, so the bytes between known elements often
        // change although the elements don't.
        QString array = elements.join(Choose({",", ", ", ",\n", " ,"}));
        // About one poll in fifteen is damaged. Only the joined text is touched, not the elements,
        // so the next poll carries on from an intact list.
        if (Pick(15) == 0)
            array += Choose({",", ", ", "\"", "]"}); // broken
        QString body = QStringLiteral("{") + before;
        if (!before.isEmpty())
            body += u',';
        body += QStringLiteral(R"("output":[)") + array + u']';
        if (!after.isEmpty())
            body += u',' + after;
        return body + u'}';
    }
};

} // namespace

void PollReaderTest::readsRandomSequencesAsTheWholeDocument() {
    RandomPolls polls{QRandomGenerator(1216), {}, {}, {}};
    // The empty braces above replace the default texts of these two members with empty strings, so
    // they are set again here.
    polls.before = QStringLiteral(R"("status":"processing")");
    polls.after = QStringLiteral(R"("error":null)");
    PollReader reader;
    QString why;
    // Counts polls in which anything was skipped, not bytes. Without this check the test would
    // also pass with a reader that starts over every time.
    qsizetype skipped = 0;
    for (int i = 0; i < 20000; ++i) {
        // Happens every 200 polls, which gives 100 answers in the run. The reader is not told, so
        // it has to notice the new answer from the text.
        if (i % 200 == 0)
            polls.elements.clear(); // a new answer
        const QString raw = polls.Next();
        QVERIFY2(SameAsReference(reader, raw, why), qPrintable(why));
        skipped += reader.SkippedBytes() > 0;
    }
    // Most polls only grew the answer: they were read from where the last one ended.
    QVERIFY2(skipped > 1500, qPrintable(QString::number(skipped)));
}

// Needs no widgets, so this main() makes only a QCoreApplication and the test runs without a
// display.
QTEST_GUILESS_MAIN(PollReaderTest)
#include "tst_poll_reader.moc"
