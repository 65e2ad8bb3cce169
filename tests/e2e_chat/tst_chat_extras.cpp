// The chat options of the real main window, offscreen, against the stand-in service:
// "Remember the Conversation" (what the second prompt's request carries) and "Show
// Answers as Markdown" (the finished answer rendered, and nothing it names loaded).

#include "app/main_window.h"
#include "chat_window_fixture.h"
#include "loopback_server.h"
#include "modes/box_text.h"
#include "pages/markdown_answer_view.h"

#include <QClipboard>
#include <QFontDatabase>
#include <QImage>
#include <QPlainTextEdit>
#include <QStackedWidget>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextList>
#include <QToolButton>

using namespace larkspan;
using namespace larkspan::test;
using namespace larkspan::standin;

namespace {

// The body of the preset endpoint's request with the window's default settings, for the
// prompt `escaped` (already in its JSON form).
QString PresetBody(const QString& escaped) {
    // The members stand in a fixed order with fixed spacing because the tests compare whole bodies
    // as text. The prompt is put in as given, so one holding a quotation mark must arrive with a
    // backslash before it.
    return QStringLiteral("{\"input\": {\"top_k\": 0, \"top_p\": 0.9, \"prompt\": \"") + escaped +
           QStringLiteral("\", \"temperature\": 0.1, \"length_penalty\": 1, \"max_new_tokens\": "
                          "1000, \"prompt_template\": \"{prompt}\", \"presence_penalty\": 1.15}}");
}

// The first fragment of `document` whose text is `text`.
QTextFragment FindFragment(const QTextDocument& document, const QString& text) {
    // A fragment is a run of text in one character format, and the whole run has to match. The
    // word "this" is found in "Do this first." because its emphasis makes it a run of its own.
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next())
        for (auto it = block.begin(); !it.atEnd(); ++it)
            if (it.fragment().text() == text)
                return it.fragment();
    // An empty fragment is not valid, so a caller can also test that a text is absent.
    return {};
}

// The whole text of the block has to match. A list item is found by its words alone, since its
// bullet is not part of the text.
QTextBlock FindBlock(const QTextDocument& document, const QString& text) {
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next())
        if (block.text() == text)
            return block;
    return {};
}

} // namespace

// Server, data folder, set-up and clean-up come from the fixture. Each test makes its own window,
// after writing whatever settings that window is to start with.
class ChatExtrasTest : public ChatWindowFixture {
    Q_OBJECT

private:
    // Returns once the job has ended, so the caller sees the finished answer or failure. It relies
    // on the click having started the poll timer by the time it returns; otherwise the wait would
    // be over at once.
    void Send(TAppForm& form, const QString& prompt) {
        form.chatPage->promptBox->setPlainText(prompt);
        QTest::mouseClick(form.chatPage->sendButton, Qt::LeftButton);
        WaitUntilPollingEnds(form);
    }

    // Clicks the middle of the link whose text is `text` in the rendered answer.
    static void ClickLink(MarkdownAnswerView* view, const QString& text) {
        const QTextFragment link = FindFragment(*view->document(), text);
        // Without this check a link rendered as plain text would make the click do nothing, and a
        // test expecting that nothing opens would pass for the wrong reason.
        QVERIFY2(link.isValid() && link.charFormat().isAnchor(), qPrintable(text));
        QTextCursor cursor(view->document());
        // Half the length past the start lies well inside the link: for "a file", with six
        // characters, it is the third position after the start.
        cursor.setPosition(link.position() + link.length() / 2);
        // The rectangle is in the coordinates of the viewport, so the click has to go to the
        // viewport and not to the view around it.
        const QPoint at = view->cursorRect(cursor).center();
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, at);
    }

private slots:
    // Both options are off until ticked; a stored "ON" ticks them at start.
    void optionsStartFromTheSettings_data() {
        QTest::addColumn<QStringList>("stored");
        QTest::addColumn<bool>("remember");
        QTest::addColumn<bool>("markdown");
        QTest::newRow("missing: off") << QStringList() << false << false;
        QTest::newRow("ON") << QStringList{QStringLiteral("RememberConversation=ON"),
                                           QStringLiteral("AnswerMarkdown=ON")}
                            << true << true;
        QTest::newRow("OFF") << QStringList{QStringLiteral("RememberConversation=OFF"),
                                            QStringLiteral("AnswerMarkdown=OFF")}
                             << false << false;
    }

    void optionsStartFromTheSettings() {
        QFETCH(QStringList, stored);
        QFETCH(bool, remember);
        QFETCH(bool, markdown);
        // Has to be written before the window is made, because the options are read at its start.
        // In the first row the file holds the section line alone.
        WriteSettingsFile(dataDir_->path(), QStringList{QStringLiteral("[Settings]")} + stored);
        auto form = MakeForm();
        QCOMPARE(form->rememberConversationItem->isChecked(), remember);
        QCOMPARE(form->answerMarkdownItem->isChecked(), markdown);
        QVERIFY(form->rememberConversationItem->isCheckable() &&
                form->answerMarkdownItem->isCheckable());
    }

    // --- Remember the Conversation --------------------------------------------------

    void secondPromptCarriesTheConversationWhenRemembered_data() {
        QTest::addColumn<bool>("remember");
        QTest::addColumn<QString>("firstBody");
        // The body for the second prompt that succeeds, which is the third request sent, because a
        // failing prompt goes between the two.
        QTest::addColumn<QString>("secondBody");
        QTest::addColumn<QString>("afterNewSession");
        QTest::newRow("off (the default): the prompt alone, as ever")
            << false << PresetBody(QStringLiteral("say \\\"hi\\\""))
            << PresetBody(QStringLiteral("Again")) << PresetBody(QStringLiteral("Third"));
        // Each prompt becomes a User: line followed by an open Assistant: line for the model to
        // complete. Earlier turns stand before it with their answers filled in, and after New
        // Session they are gone.
        QTest::newRow("on: the first turn and its answer before the prompt")
            << true << PresetBody(QStringLiteral("User: say \\\"hi\\\"\\r\\nAssistant:"))
            << PresetBody(QStringLiteral("User: say \\\"hi\\\"\\r\\nAssistant: Hello\\r\\n"
                                         "User: Again\\r\\nAssistant:"))
            << PresetBody(QStringLiteral("User: Third\\r\\nAssistant:"));
    }

    void secondPromptCarriesTheConversationWhenRemembered() {
        QFETCH(bool, remember);
        QFETCH(QString, firstBody);
        QFETCH(QString, secondBody);
        QFETCH(QString, afterNewSession);
        auto form = MakeForm();
        QVERIFY(!form->rememberConversationItem->isChecked()); // a missing key means off
        if (remember) {
            form->rememberConversationItem->trigger();
            // Read while the window is still open, so the option has to be saved when it is ticked
            // and not only on closing.
            QVERIFY(ReadAll(QDir(dataDir_->path()).filePath(QStringLiteral("settings.ini")))
                        .contains("RememberConversation=ON\r\n"));
        }

        Send(*form, QStringLiteral("say \"hi\""));
        // A failed turn is left out of the conversation.
        Send(*form, QStringLiteral("Please FAIL"));
        Send(*form, QStringLiteral("Again"));

        const QList<RecordedRequest> sent = CreateRequests(server_);
        // The failing prompt was sent as well, so the request for "Again" is at index 2.
        QCOMPARE(sent.size(), 3);
        QCOMPARE(QString::fromUtf8(sent[0].body), firstBody);
        QCOMPARE(QString::fromUtf8(sent[2].body), secondBody);
        // The log and the answer box show only the prompts and their answers.
        QCOMPARE(form->chatPage->logView->Lines(),
                 QStringList({QStringLiteral("> say \"hi\""), QString(), QStringLiteral("Hello"),
                              QString(), QStringLiteral("> Please FAIL"),
                              QStringLiteral("> Again"), QString(), QStringLiteral("Hello"),
                              QString()}));
        QCOMPARE(BoxText(form->chatPage->answerBox), QStringLiteral("Hello"));
        // Remembering does not touch the display: with Markdown off the plain box stays in front.
        QCOMPARE(form->chatPage->answerStack->currentWidget(), form->chatPage->answerBox);

        // New Session starts a fresh conversation.
        form->newSessionItem->trigger();
        // With the option off this is the bare prompt as before; with it on, the prompt has its
        // User: and Assistant: lines but no earlier turn.
        Send(*form, QStringLiteral("Third"));
        QCOMPARE(QString::fromUtf8(CreateRequests(server_).last().body), afterNewSession);
    }

    // --- Show Answers as Markdown ---------------------------------------------------

    void markdownAnswerIsRenderedAndLoadsNothing() {
        // Answers every path and counts what arrives. The count must still be 0 at the end, even
        // after the link to this server is clicked, because the test's desktop only records the
        // address.
        TestServer site;
        site.routes().Get(".*", [&site](const httplib::Request&, httplib::Response& response) {
            ++site.hits;
            response.set_content("not for you", "text/plain");
        });
        QVERIFY(site.Start());
        const QString picture = QDir(dataDir_->path()).filePath(QStringLiteral("picture.png"));
        // The picture really exists, so the checks further down cannot find it unloaded merely
        // because there was no file.
        QImage(8, 8, QImage::Format_RGB32).save(picture);
        const QString pageAddress = site.Url(QStringLiteral("/page"));
        // The four ways to name an image: a web address, a file address, a bare path, and a data
        // address that carries the picture within itself.
        const QStringList images{site.Url(QStringLiteral("/picture.png")),
                                 QUrl::fromLocalFile(picture).toString(), picture,
                                 QStringLiteral("data:image/png;base64,") +
                                     QString::fromLatin1(ReadAll(picture).toBase64())};
        QString markdown = QStringLiteral(
            "# Steps\n\nDo *this* first.\n\n- one\n- two\n\n```\nint x = 1;\n```\n\n"
            "See [the page](%1) or [a file](file:///etc/hostname).\n\n")
                               .arg(pageAddress);
        for (qsizetype i = 0; i < images.size(); ++i)
            markdown += QStringLiteral("![picture %1](%2)\n").arg(i).arg(images[i]);
        // The server is started once for the whole class, so the changed tokens would reach later
        // tests. The guard puts them back even when a failing check leaves the function early.
        const auto restore =
            qScopeGuard([this] { server_.SetChatTokens({QStringLiteral("Hel"), QStringLiteral("lo")}); });
        // The answer comes in two pieces, cut inside the word "first" after 20 characters, so that
        // there is a time when it is only partly there.
        server_.SetChatTokens({markdown.left(20), markdown.mid(20)});

        auto form = MakeForm();
        ChatPage* page = form->chatPage;
        QVERIFY(!form->answerMarkdownItem->isChecked()); // a missing key means off
        form->answerMarkdownItem->trigger();
        QVERIFY(ReadAll(QDir(dataDir_->path()).filePath(QStringLiteral("settings.ini")))
                    .contains("AnswerMarkdown=ON\r\n"));
        // While the answer grows, the answer box shows it as it comes.
        QList<QWidget*> shownWhileGrowing;
        // The widgets are only gathered here and compared after the job, because a failing
        // QCOMPARE inside the lambda would leave the lambda and not the test.
        connect(&form->Runner(), &JobRunner::outputRead, form.get(),
                [&] { shownWhileGrowing << page->answerStack->currentWidget(); });
        Send(*form, QStringLiteral("How?"));

        // With an empty list the loop below would pass without having checked anything.
        QVERIFY(!shownWhileGrowing.isEmpty());
        for (QWidget* shown : shownWhileGrowing)
            QCOMPARE(shown, page->answerBox);
        QCOMPARE(page->answerStack->currentWidget(), page->answerView);
        QVERIFY(page->answerView->isVisible());

        // Rendered: a heading, emphasis, a list of two, code in the fixed-pitch font.
        const QTextDocument& document = *page->answerView->document();
        QCOMPARE(FindBlock(document, QStringLiteral("Steps")).blockFormat().headingLevel(), 1);
        QVERIFY(FindFragment(document, QStringLiteral("this")).charFormat().fontItalic());
        const QTextBlock item = FindBlock(document, QStringLiteral("one"));
        QVERIFY(item.textList());
        // Two items in one list, not two lists of one item each.
        QCOMPARE(item.textList()->count(), 2);
        const QTextCharFormat code =
            FindFragment(document, QStringLiteral("int x = 1;")).charFormat();
        QVERIFY(code.fontFixedPitch());
        // The fixed-pitch flag does not name a font, so the family is compared with the system's
        // fixed font as well.
        QCOMPARE(code.font().families().value(0),
                 QFontDatabase::systemFont(QFontDatabase::FixedFont).family());
        QVERIFY(!document.toPlainText().contains(QStringLiteral("```")));

        // Nothing it names is loaded: drawn, the images are their alternative text.
        page->answerView->grab();
        for (const QString& image : images) {
            // Asked for in two ways: what the document holds after the drawing, and what the view
            // hands out when asked for the image directly.
            QVERIFY2(document.resource(QTextDocument::ImageResource, QUrl(image)).isNull(),
                     qPrintable(image));
            QVERIFY(page->answerView->loadResource(QTextDocument::ImageResource, QUrl(image))
                        .isNull());
        }
        // U+FFFC is the character Qt keeps in the text in place of an image, so a fragment of it
        // would mean that an image object was made.
        QVERIFY(!FindFragment(document, QStringLiteral("\uFFFC")).isValid());
        QVERIFY(document.toPlainText().contains(QStringLiteral("[picture 1]")));

        // A link opens in the browser only when clicked, and only a web address.
        QVERIFY(desktop_->shell.urls.isEmpty());
        // The link is there and can be clicked, as ClickLink checks, yet a file address must not
        // reach the desktop.
        ClickLink(page->answerView, QStringLiteral("a file"));
        QVERIFY(desktop_->shell.urls.isEmpty());
        ClickLink(page->answerView, QStringLiteral("the page"));
        QCOMPARE(desktop_->shell.urls, QStringList{pageAddress});
        // Gives a late request time to arrive before the hits are read.
        QTest::qWait(200);
        QCOMPARE(site.hits.load(), 0);

        // The raw answer is what the log, Save and Copy Answer take.
        QCOMPARE(page->AnswerText(), BoxTextOf(markdown.trimmed()) + QStringLiteral("\r\n"));
        QVERIFY(page->logView->Lines().contains(QStringLiteral("- one")));
        // Emptied first, so that text copied earlier cannot satisfy the comparison.
        QGuiApplication::clipboard()->clear();
        QCOMPARE(page->copyAnswerButton->accessibleName(), QStringLiteral("Copy Answer"));
        QTest::mouseClick(page->copyAnswerButton, Qt::LeftButton);
        QCOMPARE(QGuiApplication::clipboard()->text(), page->AnswerText());

        // A failure shows the answer box again, with the failure's text as ever.
        form->chatPage->promptBox->setPlainText(QStringLiteral("Please FAIL"));
        // Send is not used here because it would wait for the end: the box has to be back in front
        // as soon as the prompt is sent, and again once the failure is shown.
        QTest::mouseClick(form->chatPage->sendButton, Qt::LeftButton);
        QCOMPARE(page->answerStack->currentWidget(), page->answerBox);
        WaitUntilPollingEnds(*form);
        QCOMPARE(page->answerStack->currentWidget(), page->answerBox);
        QVERIFY(BoxText(page->answerBox).startsWith(QStringLiteral("{\r\n\t\"id\": \"")));
    }

    // Switching the option renders the finished answer shown at once, and shows it plain
    // again, both ways and as often as asked, without a new request. A failure shown in
    // the box is never rendered.
    void markdownToggleRendersTheShownAnswerAtOnce() {
        const QString markdown = QStringLiteral("- one\n- two\n\n```\nint x = 1;\n```\n");
        const auto restore =
            qScopeGuard([this] { server_.SetChatTokens({QStringLiteral("Hel"), QStringLiteral("lo")}); });
        // The cut after 7 characters falls between the second dash and "two", so neither piece
        // holds the whole list.
        server_.SetChatTokens({markdown.left(7), markdown.mid(7)});
        auto form = MakeForm();
        ChatPage* page = form->chatPage;
        QVERIFY(!form->answerMarkdownItem->isChecked());
        Send(*form, QStringLiteral("List?"));
        // Taken while the plain box is in front; every round has to bring back exactly this text.
        const QString answer = page->AnswerText();
        QCOMPARE(page->answerStack->currentWidget(), page->answerBox);
        const qsizetype requests = server_.Requests().size();
        // The second round shows whether rendering once and going back has left anything behind
        // that spoils the next switch.
        for (int round = 0; round < 2; ++round) {
            form->answerMarkdownItem->trigger();
            QCOMPARE(page->answerStack->currentWidget(), page->answerView);
            const QTextDocument& document = *page->answerView->document();
            const QTextBlock item = FindBlock(document, QStringLiteral("one"));
            QVERIFY(item.textList());
            QCOMPARE(item.textList()->count(), 2);
            QVERIFY(FindFragment(document, QStringLiteral("int x = 1;")).charFormat().fontFixedPitch());
            form->answerMarkdownItem->trigger();
            QCOMPARE(page->answerStack->currentWidget(), page->answerBox);
            QCOMPARE(page->AnswerText(), answer);
            QCOMPARE(BoxText(page->answerBox), answer);
        }
        // Counts requests of every kind, so the switching has not fetched the prediction again
        // either.
        QCOMPARE(server_.Requests().size(), requests);

        Send(*form, QStringLiteral("Please FAIL"));
        // Two switches in each round have left the option off, so this one turns it on while the
        // failure is shown, and the plain box has to stay.
        form->answerMarkdownItem->trigger();
        QCOMPARE(page->answerStack->currentWidget(), page->answerBox);
        QVERIFY(BoxText(page->answerBox).startsWith(QStringLiteral("{\r\n\t\"id\": \"")));
    }
};

// Real windows are made, so the main needs a full QApplication. The class with its Q_OBJECT stands
// in this source file, which is why the moc output is included after it.
QTEST_MAIN(ChatExtrasTest)
#include "tst_chat_extras.moc"
