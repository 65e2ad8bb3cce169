// The lists of recent and starred models as settings keep them, and where covers may
// come from and are kept.
#include "tst_model_lists.h"

#include "catalog/cover_cache.h"
#include "catalog/model_shortlist.h"

#include <QCryptographicHash>
#include <QTemporaryDir>
#include <QTest>

using namespace larkspan;

namespace {

// "a/1 a/2 ... a/n"
QString Numbered(int from, int to) {
    // Both ends are included, and a range whose end lies below its start gives an empty text.
    QStringList names;
    for (int i = from; i <= to; ++i)
        names << QStringLiteral("a/%1").arg(i);
    return names.join(QLatin1Char(' '));
}

} // namespace

void ModelListsTest::modelLists_data() {
    QTest::addColumn<QString>("action"); // read, recent, star or unstar
    QTest::addColumn<QString>("kept");   // the list as settings keep it
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("result"); // the list afterwards, as settings keep it
    // Of the six words only a/b and g/h are kept: x has no slash, /b and c/ lack one side of it,
    // and d/e/f has a slash too many.
    QTest::newRow("read drops what is no name") << "read" << "a/b  x  /b c/ d/e/f g/h" << ""
                                                << "a/b g/h";
    QTest::newRow("read drops repeats") << "read" << "a/b c/d a/b" << "" << "a/b c/d";
    QTest::newRow("read drops names of other scripts") << "read" << "a/b \u00e9/x" << ""
                                                       << "a/b";
    QTest::newRow("recent to an empty list") << "recent" << "" << "a/b" << "a/b";
    QTest::newRow("recent goes first") << "recent" << "a/b c/d" << "e/f" << "e/f a/b c/d";
    QTest::newRow("recent again moves up") << "recent" << "a/b c/d e/f" << "c/d"
                                           << "c/d a/b e/f";
    // The list starts full with a/1 to a/20, so putting new/one in front pushes a/20 off the end.
    QTest::newRow("recent drops the oldest beyond 20")
        << "recent" << Numbered(1, 20) << "new/one" << "new/one " + Numbered(1, 19);
    QTest::newRow("star added at the end") << "star" << "a/b" << "c/d" << "a/b c/d";
    QTest::newRow("star twice keeps its place") << "star" << "a/b c/d" << "a/b" << "a/b c/d";
    QTest::newRow("unstar") << "unstar" << "a/b c/d e/f" << "c/d" << "a/b e/f";
    // A full list of stars refuses a new one instead of dropping an old one, so b/c is not added.
    QTest::newRow("star on a full list") << "star" << Numbered(1, 200) << "b/c"
                                         << Numbered(1, 200);
}

void ModelListsTest::modelLists() {
    QFETCH(QString, action);
    QFETCH(QString, kept);
    QFETCH(QString, name);
    QFETCH(QString, result);
    // The rows for read, star and unstar take the larger bound, so that a/1 to a/200 come through
    // reading whole.
    const qsizetype bound = action == u"recent" ? kMaxRecentModels : kMaxStarredModels;
    const QStringList list = ReadModelList(kept, bound);
    QStringList changed = list;
    if (action == u"recent")
        changed = WithRecentModel(list, name);
    else if (action != u"read")
        changed = WithStar(list, name, action == u"star");
    // Comparing the written text checks the order and the single space between names as well as
    // the members.
    QCOMPARE(WriteModelList(changed), result);
}

void ModelListsTest::coverAddresses_data() {
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("apiBase");
    QTest::addColumn<bool>("fetched");
    const QString service = QStringLiteral("https://api.service.example");
    QTest::newRow("https") << "https://cdn.example/c.webp" << service << true;
    QTest::newRow("plain http") << "http://cdn.example/c.webp" << service << false;
    QTest::newRow("http on loopback, service elsewhere") << "http://127.0.0.1:80/c.png"
                                                         << service << false;
    // Plain http passes here because the API base is on loopback too; with a remote base the row
    // above is refused.
    QTest::newRow("http on loopback, stand-in on loopback")
        << "http://127.0.0.1:8080/c.png" << "http://127.0.0.1:8080" << true;
    QTest::newRow("file") << "file:///etc/passwd" << service << false;
    QTest::newRow("no address") << "cover.png" << service << false;
}

void ModelListsTest::coverAddresses() {
    QFETCH(QString, url);
    QFETCH(QString, apiBase);
    QFETCH(bool, fetched);
    // An empty problem text means that the cover may be fetched.
    QCOMPARE(CoverAddressProblem(url, apiBase).isEmpty(), fetched);
    // The request is only built, not sent, so refused addresses can be tried too. Without headers
    // no API token goes along to the host of a cover.
    QCOMPARE(CoverRequest(url, nullptr).maxBodyBytes, kMaxCoverBytes);
    QVERIFY(CoverRequest(url, nullptr).headers.isEmpty());
}

void ModelListsTest::coverCachePath() {
    QTemporaryDir cache;
    QVERIFY(cache.isValid());
    // Has to be set before the paths are asked for, and keeps the test out of the user's own
    // cache.
    qputenv("XDG_CACHE_HOME", cache.path().toUtf8());
    // The .. steps and the query do not reach the path: the file name is the SHA-256 of the whole
    // address, and only the .png ending is taken over.
    const QString url = QStringLiteral("https://cdn.example/../../x/cover.png?a=b");
    const QString hash = QString::fromLatin1(
        QCryptographicHash::hash(url.toUtf8(), QCryptographicHash::Sha256).toHex());
    QCOMPARE(CoverCacheFolder(), cache.path() + QStringLiteral("/ZORVANE/Larkspan/covers/"));
    QCOMPARE(CoverCachePath(url), CoverCacheFolder() + hash + QStringLiteral(".png"));
    // One more character in the query gives another hash, so covers that differ only there do not
    // share a file.
    QVERIFY(CoverCachePath(url) != CoverCachePath(url + QLatin1Char('c')));
}

QTEST_GUILESS_MAIN(ModelListsTest)
