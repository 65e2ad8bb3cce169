/*
 * Exercises the token store against the real keyring of the session, then the start-up step that
 * carries a token from the settings file into that store. The first and last tests share one
 * entry, the default one named by TokenEntryName(), so each removes it at its end and the first
 * expects it to be missing at the start. The middle test works on two entries of its own. The last
 * test runs LoadStartupToken twice on one settings file, then searches the folders on disk for the
 * token's plain bytes.
 */
#include "app/keychain_token_store.h"
#include "app/settings_file.h"
#include "app/token_store.h"
#include "file_bytes.h"
#include "platform/build_settings.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using namespace larkspan;
using larkspan::test::kBom;
using larkspan::test::ReadFile;
using larkspan::test::WriteFile;

namespace {

// Every regular file below `folder` whose bytes hold `secret`.
QStringList FilesHolding(const QString& folder, const QByteArray& secret) {
    QStringList found;
    // Hidden is needed to enter dot folders such as those under a home folder; without it a token
    // kept there would go unnoticed.
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System | QDir::NoSymLinks,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        // The System filter also lists sockets and pipes, and opening a pipe to read could block,
        // so isFile() is asked before ReadFile.
        if (it.fileInfo().isFile() && ReadFile(path).contains(secret))
            found.append(path);
    }
    return found;
}

} // namespace

class AppKeyringTest : public QObject {
    Q_OBJECT

private slots:
    void writeReadRemove();
    void entriesAreSeparate();
    void oldKeyMovesIntoTheStore();
};

void AppKeyringTest::writeReadRemove() {
    KeychainTokenStore store;
    QCOMPARE(store.Entry(), TokenEntryName());
    QString token;
    QString error;
    QCOMPARE(store.Read(token, error), TokenStore::Result::NotFound);

    QCOMPARE(store.Write(QStringLiteral("r8_test_token_1"), error), TokenStore::Result::Ok);
    QCOMPARE(store.Read(token, error), TokenStore::Result::Ok);
    QCOMPARE(token, QStringLiteral("r8_test_token_1"));
    // Every change of the token field writes again: the newer token replaces the older.
    QCOMPARE(store.Write(QStringLiteral("r8_test_token_12"), error), TokenStore::Result::Ok);
    QCOMPARE(store.Read(token, error), TokenStore::Result::Ok);
    // The first token is a prefix of this one, so the comparison also catches a value cut to the
    // old length.
    QCOMPARE(token, QStringLiteral("r8_test_token_12"));

    QCOMPARE(store.Remove(error), TokenStore::Result::Ok);
    QCOMPARE(store.Read(token, error), TokenStore::Result::NotFound);
    // The variable still held the token from the read before, so this shows that a NotFound read
    // empties it.
    QVERIFY(token.isEmpty());
    QCOMPARE(store.Remove(error), TokenStore::Result::Ok); // nothing left to remove
}

void AppKeyringTest::entriesAreSeparate() {
    // Both stores use the same service name, so the entry name alone keeps their tokens apart.
    KeychainTokenStore first(KeychainTokenStore::DefaultServiceName(),
                             TokenEntryName() + QStringLiteral("-first"));
    KeychainTokenStore second(KeychainTokenStore::DefaultServiceName(),
                              TokenEntryName() + QStringLiteral("-second"));
    QString error;
    QCOMPARE(first.Write(QStringLiteral("r8_test_first"), error), TokenStore::Result::Ok);
    QCOMPARE(second.Write(QStringLiteral("r8_test_second"), error), TokenStore::Result::Ok);
    QString token;
    QCOMPARE(first.Read(token, error), TokenStore::Result::Ok);
    QCOMPARE(token, QStringLiteral("r8_test_first"));
    QCOMPARE(second.Remove(error), TokenStore::Result::Ok);
    QCOMPARE(first.Read(token, error), TokenStore::Result::Ok);
    QCOMPARE(token, QStringLiteral("r8_test_first"));
    QCOMPARE(first.Remove(error), TokenStore::Result::Ok);
}

void AppKeyringTest::oldKeyMovesIntoTheStore() {
    const QByteArray secret("r8_test_token_moved_7f3a");
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("settings.ini"));
    // The key sits between two other settings, after a byte order mark and with CRLF line ends, so
    // that a rewrite disturbing any of these shows up in the byte comparison below.
    WriteFile(path, kBom + "[Settings]\r\nTemperature=0.3\r\nKey=" + secret + "\r\nTokens=9\r\n");

    KeychainTokenStore store;
    {
        SettingsFile settings;
        QVERIFY(settings.Open(path));
        const StartupToken loaded = LoadStartupToken(settings, store);
        QCOMPARE(loaded.token, QString::fromUtf8(secret));
        QVERIFY(!loaded.cannotRemember);
        QVERIFY(loaded.settingsError.isEmpty());
    }
    QCOMPARE(ReadFile(path), kBom + "[Settings]\r\nTemperature=0.3\r\nTokens=9\r\n");
    QString token;
    QString error;
    QCOMPARE(store.Read(token, error), TokenStore::Result::Ok);
    QCOMPARE(token, QString::fromUtf8(secret));

    // The next start finds the token in the store and writes nothing.
    {
        SettingsFile settings;
        QVERIFY(settings.Open(path));
        // The file no longer has a Key line, so the token can come only from the store.
        const StartupToken loaded = LoadStartupToken(settings, store);
        QCOMPARE(loaded.token, QString::fromUtf8(secret));
        QVERIFY(!loaded.cannotRemember);
    }
    QCOMPARE(ReadFile(path), kBom + "[Settings]\r\nTemperature=0.3\r\nTokens=9\r\n");

    // Nowhere in the clear: not in the data folder, not in the private home and XDG
    // folders of this run (the secret store keeps its keyring there, encrypted).
    QCOMPARE(FilesHolding(dir.path(), secret), QStringList());
    for (const char* variable : {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME"}) {
        const QString folder = qEnvironmentVariable(variable);
        QVERIFY2(!folder.isEmpty(), variable);
        QCOMPARE(FilesHolding(folder, secret), QStringList());
    }
    // The searches above would also find nothing if the keyring were kept elsewhere; a file here
    // shows that they covered it.
    QVERIFY(!QDir(qEnvironmentVariable("XDG_DATA_HOME") + QStringLiteral("/keyrings"))
                 .entryList(QDir::Files)
                 .isEmpty());
    QCOMPARE(store.Remove(error), TokenStore::Result::Ok);
}

QTEST_GUILESS_MAIN(AppKeyringTest)
#include "tst_app_keyring.moc"
