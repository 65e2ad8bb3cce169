// The feedback window offscreen: what it sends to the stand-in maker service over HTTPS
// (through the main window's kind of transport), how it judges the answer, what it
// refuses to send, the keyboard and its closing.

#include "feedback_fixture.h"

class FeedbackFormTest : public FeedbackFormFixture {
    Q_OBJECT

private slots:
    void initTestCase() { StartService(); }
    void init() { ResetService(); }
    void cleanup() { CloseWindows(); }
    void cleanupTestCase() { StopService(); }

    // The fields go out in order, with the choice's label and a single CR before the
    // text, the text's lines joined with CR LF and trimmed, and the e-mail trimmed or
    // left out. "OK" brings the success message and closes (and destroys) the window.
    void sendsFields_data() {
        QTest::addColumn<QString>("choice");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("email");
        QTest::addColumn<QStringList>("fields");
        QTest::newRow("dislike, one line") << "dislike"
                                           << "Too slow"
                                           << "" << ExpectedFields("I dislike it!\rToo slow", {});
        QTest::newRow("like, lines joined with CR LF, text trimmed")
            << "like"
            << "  \n first line\nsecond line \n\n \t"
            << "" << ExpectedFields("I like it!\rfirst line\r\nsecond line", {});
        QTest::newRow("no choice, e-mail trimmed, characters kept")
            << "" << QStringLiteral("Grüße & a=b+c%20 \u20ac")
            << "  some.one+x@mail-host.example \t"
            << ExpectedFields(QStringLiteral("Grüße & a=b+c%20 \u20ac"),
                              QStringLiteral("some.one+x@mail-host.example"));
        QTest::newRow("no-break spaces kept, inside and at the ends")
            << "like" << QStringLiteral("\u00a0a\u00a0b\u202fc\nd\u00a0") << ""
            << ExpectedFields(QStringLiteral("I like it!\r\u00a0a\u00a0b\u202fc\r\nd\u00a0"), {});
        QTest::newRow("blank e-mail is no e-mail")
            << "like"
            << "Nice"
            << "    " << ExpectedFields("I like it!\rNice", {});
    }
    void sendsFields() {
        QFETCH(QString, choice);
        QFETCH(QString, text);
        QFETCH(QString, email);
        QFETCH(QStringList, fields);

        QPointer<TFeedbackForm> form = Open();
        if (!choice.isEmpty())
            QTest::mouseClick(Panel(form, choice), Qt::LeftButton);
        Memo1(form)->setPlainText(text);
        Edit1(form)->setText(email);
        QTest::mouseClick(BitBtn1(form), Qt::LeftButton);

        const QList<standin::MakerRequest> requests = server.MakerRequests();
        QCOMPARE(requests.size(), 1);
        QCOMPARE(requests[0].path, QByteArray("/php/feedback.php"));
        QCOMPARE(FieldTexts(requests[0]), fields);
        QCOMPARE(messages.Messages(), QList<RecordedMessage>{kReceived});
        QTRY_VERIFY(form.isNull());
    }

    // Received exactly when the trimmed answer is "OK"; otherwise, and when the service
    // cannot be reached, the failure message, and the window keeps what was entered.
    void judgesAnswer_data() {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<bool>("refuse");
        QTest::addColumn<bool>("received");
        QTest::newRow("OK") << QByteArray("OK") << false << true;
        QTest::newRow("OK and a line break") << QByteArray("OK\r\n") << false << true;
        QTest::newRow("OK between blanks") << QByteArray(" \tOK ") << false << true;
        QTest::newRow("lower case") << QByteArray("ok") << false << false;
        QTest::newRow("more than OK") << QByteArray("OK.") << false << false;
        QTest::newRow("error text") << QByteArray("ERROR") << false << false;
        QTest::newRow("empty answer") << QByteArray() << false << false;
        QTest::newRow("service unreachable") << QByteArray("OK") << true << false;
    }
    void judgesAnswer() {
        QFETCH(QByteArray, answer);
        QFETCH(bool, refuse);
        QFETCH(bool, received);
        server.SetFeedbackAnswer(answer);
        QVERIFY(server.SetRefusing(refuse));

        QPointer<TFeedbackForm> form = Open();
        QTest::mouseClick(Panel(form, "like"), Qt::LeftButton);
        Memo1(form)->setPlainText("Works\nwell");
        Edit1(form)->setText("me@example.org");
        QTest::mouseClick(BitBtn1(form), Qt::LeftButton);

        QCOMPARE(server.MakerRequests().size(), refuse ? 0 : 1);
        QCOMPARE(messages.Messages(), QList<RecordedMessage>{received ? kReceived : kNotDelivered});
        if (received) {
            QTRY_VERIFY(form.isNull());
            return;
        }
        QTest::qWait(50);
        QVERIFY(!form.isNull());
        QVERIFY(form->isVisible());
        QCOMPARE(Memo1(form)->toPlainText(), QString("Works\nwell"));
        QCOMPARE(Edit1(form)->text(), QString("me@example.org"));
        QVERIFY(form->IsSelected(Panel(form, "like")));
    }

    // Texts in the user's language, the English words with the translation in
    // parentheses (none when the translation is the same), and a second send after a
    // failed one.
    void translated() {
        LoadLanguage(QStringLiteral("Deutsch.lang.txt"),
                     QStringLiteral(LARKSPAN_SOURCE_DIR "/tests/feedback/Languages"),
                     QStringLiteral("1031"));
        QPointer<TFeedbackForm> form = Open();
        QCOMPARE(form->windowTitle(), QStringLiteral("Larkspan Rückmeldung"));
        QCOMPARE(Child<QLabel>(form, "Label1")->text(),
                 QStringLiteral("Wir freuen uns über Ihre Rückmeldung."));
        QCOMPARE(Child<QLabel>(form, "Label3")->text(), QStringLiteral("Meine E-Mail:"));
        QCOMPARE(BitBtn1(form)->text(), QStringLiteral("Senden"));
        QCOMPARE(Panel(form, "dislike")->text(), QStringLiteral("Gefällt mir nicht!"));

        server.SetFeedbackAnswer("busy");
        QTest::mouseClick(Panel(form, "dislike"), Qt::LeftButton);
        Memo1(form)->setPlainText("Too slow");
        QTest::mouseClick(BitBtn1(form), Qt::LeftButton);
        QCOMPARE(messages.Last(),
                 (RecordedMessage{QStringLiteral("Etwas ist schiefgegangen. Ihre Rückmeldung kam "
                                                 "nicht an.\r\rBitte versuchen Sie es später "
                                                 "noch einmal."),
                                  QStringLiteral("Fehler"), MessageDisplay::Icon::Error}));

        server.SetFeedbackAnswer("OK");
        QTest::mouseClick(Panel(form, "like"), Qt::LeftButton);
        QTest::mouseClick(BitBtn1(form), Qt::LeftButton);
        QCOMPARE(messages.Last(),
                 (RecordedMessage{QStringLiteral("Ihre Rückmeldung ist angekommen.\r\rDanke!"),
                                  QStringLiteral("Erfolg"), MessageDisplay::Icon::Information}));

        const QList<standin::MakerRequest> requests = server.MakerRequests();
        QCOMPARE(requests.size(), 2);
        QCOMPARE(requests[0].field("feedback"),
                 QStringLiteral("I dislike it! (Gefällt mir nicht!)\rToo slow"));
        QCOMPARE(requests[1].field("feedback"), QStringLiteral("I like it!\rToo slow"));
        QTRY_VERIFY(form.isNull());
    }

    // Blank text is refused with the system sound, whatever the choice; focus goes to
    // the text box and nothing is sent or shown.
    void emptyTextRefused_data() {
        QTest::addColumn<QString>("choice");
        QTest::addColumn<QString>("text");
        QTest::newRow("empty") << ""
                               << "";
        QTest::newRow("blanks and line breaks") << ""
                                                << " \n\t\n  \n";
        QTest::newRow("a choice alone") << "like"
                                        << "";
    }
    void emptyTextRefused() {
        QFETCH(QString, choice);
        QFETCH(QString, text);
        QPointer<TFeedbackForm> form = Open();
        if (!choice.isEmpty())
            QTest::mouseClick(Panel(form, choice), Qt::LeftButton);
        Memo1(form)->setPlainText(text);
        Edit1(form)->setText("me@example.org");
        Edit1(form)->setFocus();
        QTest::mouseClick(BitBtn1(form), Qt::LeftButton);

        QCOMPARE(sound.plays, 1);
        QCOMPARE(server.MakerRequests().size(), 0);
        QCOMPARE(messages.Count(), 0);
        QCOMPARE(form->focusWidget(), Memo1(form));
        QVERIFY(form->isVisible());
    }

    // A malformed address: the message, the focus in the e-mail field, nothing sent.
    void invalidEmailRefused() {
        QPointer<TFeedbackForm> form = Open();
        Memo1(form)->setPlainText("Hello");
        Edit1(form)->setText(" user@localhost ");
        Memo1(form)->setFocus();
        QTest::mouseClick(BitBtn1(form), Qt::LeftButton);

        QCOMPARE(messages.Messages(), QList<RecordedMessage>{kInvalidEmail});
        QCOMPARE(server.MakerRequests().size(), 0);
        QCOMPARE(sound.plays, 0);
        QCOMPARE(form->focusWidget(), Edit1(form));
        QVERIFY(form->isVisible());
    }

    // The address pattern, matched against the whole (trimmed) address.
    void emailPattern_data() {
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("valid");
        QTest::newRow("plain") << "user@example.com" << true;
        QTest::newRow("shortest") << "a@b.c" << true;
        QTest::newRow("all allowed characters") << "A-z_0.9+x@Sub-Dom.ex-am.PL3" << true;
        QTest::newRow("two dots after the first label") << "user@example..com" << true;
        QTest::newRow("label of a hyphen") << "a@-.b" << true;
        QTest::newRow("no @") << "user.example.com" << false;
        QTest::newRow("two @") << "user@@example.com" << false;
        QTest::newRow("nothing before @") << "@example.com" << false;
        QTest::newRow("no dot after @") << "user@localhost" << false;
        QTest::newRow("dot right after @") << "user@.example.com" << false;
        QTest::newRow("ends in hyphen") << "user@example.com-" << false;
        QTest::newRow("ends in dot") << "user@example.com." << false;
        QTest::newRow("underscore in domain") << "user@ex_ample.com" << false;
        QTest::newRow("blank inside") << "us er@example.com" << false;
        QTest::newRow("text before") << "mail user@example.com" << false;
        QTest::newRow("text after") << "user@example.com x" << false;
        QTest::newRow("line feed at the end") << "user@example.com\n" << false;
        QTest::newRow("non-ASCII letter") << QStringLiteral("jürgen@example.com") << false;
        QTest::newRow("non-ASCII domain") << QStringLiteral("user@exämple.com") << false;
        QTest::newRow("empty") << "" << false;
    }
    void emailPattern() {
        QFETCH(QString, address);
        QFETCH(bool, valid);
        QCOMPARE(IsValidEmailAddress(address), valid);
    }

    // Enter in the e-mail field or the text box does not send; the button sends with
    // Space or Enter when it has the focus.
    void keyboardSend_data() {
        QTest::addColumn<QString>("control");
        QTest::addColumn<int>("key");
        QTest::addColumn<bool>("sends");
        QTest::newRow("Enter in the e-mail field") << "Edit1" << int(Qt::Key_Return) << false;
        QTest::newRow("keypad Enter in the e-mail field") << "Edit1" << int(Qt::Key_Enter) << false;
        QTest::newRow("Enter in the text box") << "Memo1" << int(Qt::Key_Return) << false;
        QTest::newRow("Space on the button") << "BitBtn1" << int(Qt::Key_Space) << true;
        QTest::newRow("Enter on the button") << "BitBtn1" << int(Qt::Key_Return) << true;
    }
    void keyboardSend() {
        QFETCH(QString, control);
        QFETCH(int, key);
        QFETCH(bool, sends);
        QPointer<TFeedbackForm> form = Open();
        Memo1(form)->setPlainText("Hello");
        Edit1(form)->setText("me@example.org");
        QWidget* target = Child<QWidget>(form, qPrintable(control));
        target->setFocus();
        QTest::keyClick(target, Qt::Key(key));

        // A send completes before the key event returns.
        QCOMPARE(server.MakerRequests().size(), sends ? 1 : 0);
        QCOMPARE(messages.Count(), sends ? 1 : 0);
        if (sends) {
            QTRY_VERIFY(form.isNull());
        } else {
            QTest::qWait(50);
            QVERIFY(!form.isNull() && form->isVisible());
        }
    }

    // Escape in the text box, the e-mail field or on the button closes the window
    // without sending, as does closing it; the window is destroyed.
    void closes_data() {
        QTest::addColumn<QString>("control"); // empty: the window's close
        QTest::newRow("Escape in the text box") << "Memo1";
        QTest::newRow("Escape in the e-mail field") << "Edit1";
        QTest::newRow("Escape on the button") << "BitBtn1";
        QTest::newRow("window closed") << "";
    }
    void closes() {
        QFETCH(QString, control);
        QPointer<TFeedbackForm> form = Open();
        Memo1(form)->setPlainText("Hello");
        Edit1(form)->setText("me@example.org");
        if (control.isEmpty()) {
            form->close();
        } else {
            QWidget* target = Child<QWidget>(form, qPrintable(control));
            target->setFocus();
            QTest::keyClick(target, Qt::Key_Escape);
        }
        QTRY_VERIFY(form.isNull());
        QCOMPARE(server.MakerRequests().size(), 0);
        QCOMPARE(messages.Count(), 0);
    }

    // Opened modally, as the Help menu opens it: a successful send ends the modal loop,
    // and the window is gone when exec() returns.
    void modalSend() {
        QPointer<TFeedbackForm> form = new TFeedbackForm(kInfo, transport);
        QTimer::singleShot(0, form, [this, form] {
            Memo1(form)->setPlainText("Sent from a modal window");
            QTest::mouseClick(BitBtn1(form), Qt::LeftButton);
        });
        // Ends a window that failed to close itself, so that the test cannot hang.
        QTimer::singleShot(30000, form, [form] { form->reject(); });
        form->exec();

        QVERIFY(form.isNull());
        QCOMPARE(server.MakerRequests().size(), 1);
        QCOMPARE(server.MakerRequests()[0].field("feedback"),
                 QStringLiteral("Sent from a modal window"));
        QCOMPARE(messages.Messages(), QList<RecordedMessage>{kReceived});
    }

    // While the request waits for its answer the pointer is busy and the event loop runs;
    // afterwards the pointer is back to normal.
    void busyPointerWhileSending() {
        Fault slow;
        slow.kind = FaultKind::Delay;
        slow.delayMs = 1500;
        server.SetFault(Route::Feedback, slow);

        QPointer<TFeedbackForm> form = Open();
        Memo1(form)->setPlainText("Hello");
        // Once the service holds the request, look at the pointer.
        std::optional<Qt::CursorShape> during;
        QTimer watch;
        watch.setInterval(10);
        connect(&watch, &QTimer::timeout, this, [this, &during, &watch] {
            if (server.MakerRequests().isEmpty())
                return;
            const QCursor* cursor = QGuiApplication::overrideCursor();
            during = cursor ? cursor->shape() : Qt::ArrowCursor;
            watch.stop();
        });
        watch.start();
        QTest::mouseClick(BitBtn1(form), Qt::LeftButton);

        QVERIFY2(during.has_value(), "no timer ran while the request waited");
        QCOMPARE(*during, Qt::BusyCursor);
        QCOMPARE(QGuiApplication::overrideCursor(), nullptr);
        QCOMPARE(messages.Messages(), QList<RecordedMessage>{kReceived});
        QTRY_VERIFY(form.isNull());
    }
};

QTEST_MAIN(FeedbackFormTest)
#include "tst_feedback_form.moc"
