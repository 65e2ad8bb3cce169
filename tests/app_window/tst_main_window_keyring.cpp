// The main window with the real secret store (a Secret Service on a private D-Bus
// session): the token moves out of an old settings file into the store, is written
// there when typed, is removed by Reset to Defaults, and is never found in the clear.

#include "app/keychain_token_store.h"
#include "app/main_window.h"
#include "window_fixture.h"

#include <QLineEdit>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using namespace larkspan;
using namespace larkspan::test;

// Runs TAppForm against a real KeychainTokenStore and looks for the token from three sides: the
// form's field, the store read directly through StoredToken, and a search of the folders the
// client may write. init gives each test a fresh client folder and RecordingDesktop, while store_
// is shared by the whole class. The store outlives the windows, so cleanup must remove the token,
// or the next test would start with it.
class MainWindowKeyringTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<QTemporaryDir> clientDir_;
    std::unique_ptr<RecordingDesktop> desktop_;
    KeychainTokenStore store_;

    QString ClientFolder() const { return clientDir_->path(); }

    QStringList FoldersTheClientMayWrite() const {
        QStringList folders{ClientFolder()};
        for (const char* variable :
             {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"})
            folders << qEnvironmentVariable(variable);
        return folders;
    }

    QString StoredToken() {
        QString token, error;
        const TokenStore::Result result = store_.Read(token, error);
        if (result == TokenStore::Result::Unavailable)
            qWarning("secret store unavailable: %s", qPrintable(error));
        return result == TokenStore::Result::Ok ? token : QStringLiteral("<none>");
    }

private slots:
    void initTestCase() {
        qunsetenv("LARKSPAN_DATA_DIR");
        QString error;
        // A store without a token passes here; only an unavailable one fails, and QtTest then
        // skips the test functions. The call also clears a token left by an earlier run.
        QVERIFY2(store_.Remove(error) != TokenStore::Result::Unavailable, qPrintable(error));
    }

    void init() {
        clientDir_ = std::make_unique<QTemporaryDir>();
        QVERIFY(clientDir_->isValid());
        desktop_ = std::make_unique<RecordingDesktop>();
    }

    void cleanup() {
        QString error;
        store_.Remove(error);
        desktop_.reset();
        clientDir_.reset();
    }

    void oldKeyLineMovesIntoTheStore() {
        const QString token = QStringLiteral("r8_test_token_from_old_file");
        WriteSettingsFile(ClientFolder(), {QStringLiteral("[Settings]"), "Key=" + token,
                                           QStringLiteral("Temperature=0.4")});
        {
            // The block destroys the first window before the store and the files are checked, so
            // the checks see what remains after it.
            TAppForm form(store_, ClientFolder());
            QCOMPARE(form.apiPanel->tokenField->text(), token);
        }
        QCOMPARE(desktop_->messages.Count(), 0);
        QCOMPARE(StoredToken(), token);
        // Only the token's line leaves the file: Key is gone while Temperature keeps its value.
        QVERIFY(!SettingsValue(ClientFolder(), QStringLiteral("Key")));
        QVERIFY(SettingsValue(ClientFolder(), QStringLiteral("Temperature")) ==
                QStringLiteral("0.4"));
        QCOMPARE(FilesContaining(FoldersTheClientMayWrite(), token.toUtf8()), QStringList());

        // The next start finds the token in the store.
        TAppForm next(store_, ClientFolder());
        QCOMPARE(next.apiPanel->tokenField->text(), token);
    }

    void typedTokenLivesInTheStoreUntilReset() {
        const QString token = QStringLiteral("r8_test_token_typed");
        TAppForm form(store_, ClientFolder());
        form.show();
        // setFocus gives a widget the keyboard only in the active window, so activation is awaited
        // first.
        QApplication::setActiveWindow(&form);
        QVERIFY(QTest::qWaitForWindowActive(&form));
        form.apiSettingsItem->trigger();
        form.apiPanel->tokenField->setFocus();
        QTest::keyClicks(form.apiPanel->tokenField, token);

        QCOMPARE(StoredToken(), token);
        QCOMPARE(desktop_->messages.Count(), 0);
        QCOMPARE(FilesContaining(FoldersTheClientMayWrite(), token.toUtf8()), QStringList());

        AnswerNextBox(QMessageBox::Yes);
        form.resetItem->trigger();
        QCOMPARE(StoredToken(), QStringLiteral("<none>"));
        QVERIFY(!QFile::exists(ClientFolder() + QStringLiteral("/settings.ini")));
        // Reset asks the shell to start exactly one program, the running executable itself.
        QCOMPARE(desktop_->shell.programs, QStringList{QCoreApplication::applicationFilePath()});
    }
};

QTEST_MAIN(MainWindowKeyringTest)
#include "tst_main_window_keyring.moc"
