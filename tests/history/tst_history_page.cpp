// The History page of the real main window, offscreen, against the stand-in prediction
// service over HTTPS: the jobs of the window appear on it while it is open (kind,
// prompt, kept file), the search finds a chat by a word of its answer, Run Again fills
// the Image page as if typed, and Delete removes the entry and its files.

#include "app/history_recording.h"
#include "app/main_window.h"
#include "file_bytes.h"
#include "history/history_list_model.h"
#include "history_reader.h"
#include "pages/chat_page.h"
#include "pages/history_page.h"
#include "pages/history_thumbnails.h"
#include "pages/image_page.h"
#include "pages/speech_page.h"
#include "pages/video_page.h"
#include "pages/api_settings_panel.h"
#include "pages/whole_number_box.h"
#include "history_window_steps.h"

#include <QAccessible>
#include <QScreen>
#include <QSignalSpy>
#include <QClipboard>
#include <QCryptographicHash>
#include <QUrl>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QListView>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabBar>
#include <QTableWidget>
#include <QToolButton>

using namespace larkspan;
using namespace larkspan::test;

namespace {

// How many pixels of the gallery's cell in `row`, as the screen shows it, have the colour
// `colour` (each channel within 2).
int ShownPixels(HistoryPage* page, int row, const QColor& colour) {
    // The count is taken from a grab of the window, not from the model or the icon, so a thumbnail
    // that was loaded but never painted counts nothing. The cell's rectangle is in viewport
    // coordinates and has to be mapped to the window, whose top left corner is the grab's origin.
    QWidget* viewport = page->gallery->viewport();
    const QRect cell = page->gallery->visualRect(page->Model()->index(row));
    QWidget* window = viewport->window();
    const QImage screen = window->screen()->grabWindow(window->winId()).toImage();
    const QRect shown(viewport->mapTo(window, cell.topLeft()), cell.size());
    int count = 0;
    for (int y = shown.top(); y <= shown.bottom(); ++y)
        for (int x = shown.left(); x <= shown.right(); ++x) {
            // The rectangle's coordinates index the image directly, so the cell must lie inside
            // the visible part of the window and a screen pixel must equal a logical one. The
            // caller checks the first with the viewport's rectangle before it counts.
            const QColor pixel = screen.pixelColor(x, y);
            // The tolerance is per channel: for QColor(200, 30, 40) a pixel of (198, 30, 42)
            // counts and one of (203, 30, 40) does not.
            if (std::abs(pixel.red() - colour.red()) <= 2 &&
                std::abs(pixel.green() - colour.green()) <= 2 &&
                std::abs(pixel.blue() - colour.blue()) <= 2)
                ++count;
        }
    return count;
}

// What a screen reader reads for the gallery's entry in `row`.
QString SpokenName(QListView* gallery, int row) {
    // Goes through the accessibility interface as assistive software does, so it also covers the
    // path from the view to the model's text. A missing interface gives an empty string, which
    // makes the caller's comparison fail instead of crashing the test.
    QAccessibleInterface* list = QAccessible::queryAccessibleInterface(gallery);
    QAccessibleInterface* item = list ? list->child(row) : nullptr;
    return item ? item->text(QAccessible::Name) : QString();
}

} // namespace

// Qt Test calls the private slots: initTestCase once, then init and cleanup around each test
// function and each of its data rows. The server is therefore shared by the tests, while the
// window state is set up anew for each. QObject has to stay the first base, as moc requires it.
class HistoryPageTest : public QObject, public HistoryWindowFixture {
    Q_OBJECT

private slots:
    // A failure here makes Qt Test skip the test functions, so none of them runs without a server
    // to send its job to.
    void initTestCase() { QVERIFY2(StartStandin(server_), qPrintable(server_.LastError())); }

    // StartWindowTest has to come first: the data folder checked after it is the one the test's
    // window and its direct file reads share. A failed check here keeps the test function from
    // running.
    void init() {
        StartWindowTest();
        QVERIFY(dataDir_->isValid());
    }

    // Runs after a failed test too, because a failed check only returns from the test function.
    // What StartWindowTest set up is thus ended before the next init.
    void cleanup() { EndWindowTest(); }

    // Leaves the page by a mode button at the end, so both directions are covered: History shown
    // with the other tabs hidden, then History hidden again.
    void historyButtonShowsThePageAlone() {
        auto form = MakeForm();
        QCOMPARE(form->historyButton->size(), QSize(80, 45));
        // QRect::bottom() is top + height - 1, so a button directly below one that covers rows 0
        // to 44 starts at 45 and passes, while an overlap of one row fails.
        QVERIFY(form->historyButton->geometry().top() > form->videoModeButton->geometry().bottom());
        QVERIFY(OpenHistory(*form));
        QTabBar* tabs = form->pageStack->tabBar();
        // Visibility and enabling are separate properties of a tab, so both are compared for each
        // page. The expected value is true for the History page and false for the others.
        for (int i = 0; i < form->pageStack->count(); ++i) {
            const bool history = form->pageStack->widget(i) == form->historyPage;
            QCOMPARE(form->pageStack->isTabVisible(i), history);
            QCOMPARE(tabs->isTabEnabled(i), history);
        }
        // Ctrl+Tab stays on it; a mode button leaves it, hidden and out of the keys' reach.
        QTest::keyClick(form->historyPage, Qt::Key_Tab, Qt::ControlModifier);
        QCOMPARE(form->pageStack->currentWidget(), form->historyPage);
        QTest::mouseClick(form->imageModeButton, Qt::LeftButton);
        QCOMPARE(form->pageStack->currentWidget(), form->imagePage);
        const int index = form->pageStack->indexOf(form->historyPage);
        QVERIFY(!form->pageStack->isTabVisible(index) && !tabs->isTabEnabled(index));
        QCOMPARE(form->historyPage->searchField->accessibleName(),
                 QStringLiteral("Search history"));
        QCOMPARE(form->historyPage->importButton->accessibleName(),
                 QStringLiteral("Import from Account"));
    }

    // The page column picks the widgets to type and click in, and kind is what the list must
    // report for the entry. The two differ for speech, whose entry is a "voice clone". The chat
    // prompt has two lines so that the title, its first line, differs from the full prompt.
    void jobsAppearOnTheOpenPage_data() {
        QTest::addColumn<QString>("page");
        QTest::addColumn<QString>("prompt");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("servedFile"); // empty: a chat, whose answer is kept

        QTest::newRow("chat") << "chat" << "Tell me about otters\nin two lines" << "chat"
                              << QString();
        QTest::newRow("picture") << "image" << "a heron" << "image" << "sample.png";
        QTest::newRow("speech") << "speech" << "Good morning" << "voice clone" << "sample.wav";
    }

    void jobsAppearOnTheOpenPage() {
        QFETCH(QString, page);
        QFETCH(QString, prompt);
        QFETCH(QString, kind);
        QFETCH(QString, servedFile);

        auto form = MakeForm();
        // Open before the job: the entry arrives as it is recorded, not by reopening.
        QVERIFY(OpenHistory(*form));
        HistoryPage* history = form->historyPage;
        // Waits for the first read to finish, so that the count of 0 below is its result and not
        // merely the state before anything was read.
        QTRY_VERIFY(!history->Model()->Loading());
        QCOMPARE(history->Model()->rowCount(), 0);
        // Both choices fall through to the speech page for a name other than "chat" and "image",
        // so a new data row for another page needs its own branch here and in the choice of the
        // button.
        QPlainTextEdit* box = page == "chat"    ? form->chatPage->promptBox
                              : page == "image" ? form->imagePage->promptBox
                                                : form->speechPage->textBox;
        QPushButton* send = page == "chat"    ? form->chatPage->sendButton
                            : page == "image" ? form->imagePage->sendButton
                                              : form->speechPage->sendButton;
        const QString id = SendAndComplete(*form, box, send, prompt);
        QVERIFY(!id.isEmpty());
        // The entry appears and reaches its final status in separate steps, so each is waited for:
        // first the row, then the word in its tooltip. The count of 1 afterwards shows that the
        // status changed the existing row and added no second one.
        QTRY_COMPARE(RowOf(history, id), 0);
        QTRY_VERIFY(history->Model()->index(0).data(Qt::ToolTipRole).toString().contains(
            QStringLiteral("succeeded")));
        QCOMPARE(history->Model()->rowCount(), 1);

        // This is a plain QModelIndex, not a persistent one. It can be used to the end of the test
        // because no further job is sent that would insert a row above it.
        const QModelIndex entry = history->Model()->index(0);
        // For the chat row this cuts "Tell me about otters\nin two lines" to "Tell me about
        // otters". The title must be that part alone, while the prompt view below must hold both
        // lines.
        const QString firstLine = prompt.section(QLatin1Char('\n'), 0, 0);
        QCOMPARE(entry.data(Qt::AccessibleTextRole).toString(), firstLine);
        QCOMPARE(SpokenName(history->gallery, 0), firstLine);
        QCOMPARE(entry.data(HistoryListModel::KindRole).toString(), kind);
        QVERIFY(Select(*form, id));
        QCOMPARE(history->promptView->toPlainText(), prompt);
        QVERIFY(history->factsLabel->text().contains(QStringLiteral("Status: succeeded")));
        QVERIFY(history->inputsTable->rowCount() > 0);
        // The service's page of the prediction, in the browser.
        QTest::mouseClick(history->openWebButton, Qt::LeftButton);
        // The expected address is read straight from the database file, independently of the page,
        // so the click is compared with what was stored.
        const QString web = HistoryReader(Data(HistoryStore::kFileName))
                                .Prediction(id)
                                .value(QStringLiteral("web_url"))
                                .toString();
        QVERIFY(web.startsWith(QStringLiteral("https://")));
        // Comparing the whole list also shows that one click opened one address, with nothing
        // opened earlier.
        QCOMPARE(desktop_->shell.urls, QStringList{web});
        // A chat keeps its answer in the entry instead of a file, so the Open button must be
        // disabled and the file checks below do not apply.
        if (servedFile.isEmpty()) {
            QVERIFY(entry.data(HistoryListModel::FileRole).toString().isEmpty());
            QCOMPARE(history->answerView->toPlainText(), form->chatPage->answerBox->toPlainText());
            QVERIFY(!history->openButton->isEnabled());
            return;
        }
        // The kept file is recorded once the result has been downloaded.
        QTRY_VERIFY(!entry.data(HistoryListModel::FileRole).toString().isEmpty());
        // Read again after the wait, because the role is empty until the file is kept. The value
        // is a full path, so it can be compared with the results folder and read as it is.
        const QString file = entry.data(HistoryListModel::FileRole).toString();
        QVERIFY2(file.startsWith(Data(QStringLiteral("results/"))), qPrintable(file));
        QCOMPARE(ReadFile(file), ReadFile(MediaFixture(servedFile)));
        QTest::mouseClick(history->openButton, Qt::LeftButton);
        QCOMPARE(desktop_->shell.files, QStringList{file});
        // The picture view is filled some time after the selection, so its pixmap is waited for. A
        // null pixmap has width 0 and keeps the wait going.
        if (kind == QLatin1String("image"))
            QTRY_VERIFY(history->pictureView->pixmap().width() > 0);
    }

    void searchFindsAChatByAWordOfItsAnswer() {
        auto form = MakeForm();
        const QString chat = SendAndComplete(*form, form->chatPage->promptBox,
                                             form->chatPage->sendButton,
                                             QStringLiteral("Say something"));
        const QString picture = SendAndComplete(*form, form->imagePage->promptBox,
                                                form->imagePage->sendButton,
                                                QStringLiteral("a quiet pond"));
        QVERIFY(!chat.isEmpty() && !picture.isEmpty());
        // The answer is the server's, so the search word is taken from it at run time. A word
        // qualifies with more than 3 letters and when it is not part of either prompt: "some"
        // would be refused because "something" contains it. Otherwise the match could come from a
        // prompt and not from the answer. The loop does not stop early, so the last fitting word
        // is used.
        const QStringList words = form->chatPage->answerBox->toPlainText().split(
            QRegularExpression(QStringLiteral("\\W+")), Qt::SkipEmptyParts);
        QString word;
        for (const QString& candidate : words)
            if (candidate.size() > 3 && !QStringLiteral("Say something a quiet pond")
                                             .contains(candidate, Qt::CaseInsensitive))
                word = candidate;
        QVERIFY2(!word.isEmpty(), qPrintable(words.join(' ')));

        QVERIFY(OpenHistory(*form));
        HistoryPage* page = form->historyPage;
        QTRY_COMPARE(page->Model()->rowCount(), 2);
        page->searchField->setFocus();
        // The last letter is left off on purpose: an answer word "otters" would be typed as
        // "otter" and found only if the word being typed matches as a prefix.
        QTest::keyClicks(page->searchField, word.left(word.size() - 1));
        QTRY_COMPARE(page->Model()->rowCount(), 1);
        QCOMPARE(page->Model()->index(0).data(HistoryListModel::IdRole).toString(), chat);
        // These letters are appended to the word already in the field, giving for example
        // "otterqqq", one longer prefix that matches neither entry. Clearing the field then has to
        // bring both back.
        QTest::keyClicks(page->searchField, QStringLiteral("qqq"));
        QTRY_COMPARE(page->Model()->rowCount(), 0);
        page->searchField->clear();
        QTRY_COMPARE(page->Model()->rowCount(), 2);
    }

    void runAgainFillsTheImagePage() {
        auto form = MakeForm();
        // Width and height differ from each other, so a mix-up of the two would show when they are
        // filled in again.
        form->imagePage->widthBox->SetValue(512);
        form->imagePage->heightBox->SetValue(768);
        const QString id = SendAndComplete(*form, form->imagePage->promptBox,
                                           form->imagePage->sendButton,
                                           QStringLiteral("a heron at dusk"));
        QVERIFY(!id.isEmpty());
        // Other values since.
        form->imagePage->widthBox->SetValue(256);
        form->imagePage->heightBox->SetValue(256);
        form->imagePage->promptBox->setPlainText(QStringLiteral("something else"));
        // Proves that the setting has moved to 256 before Run Again is clicked. Without this, the
        // 512 found at the end could be left from the first job.
        QCOMPARE(SettingsValue(dataDir_->path(), QStringLiteral("ImageWidth")), QString("256"));

        QVERIFY(OpenHistory(*form));
        QVERIFY(Select(*form, id));
        QTest::mouseClick(form->historyPage->runAgainButton, Qt::LeftButton);

        QCOMPARE(form->pageStack->currentWidget(), form->imagePage);
        QVERIFY(!form->pageStack->isTabVisible(form->pageStack->indexOf(form->historyPage)));
        QCOMPARE(form->imagePage->promptBox->toPlainText(), QStringLiteral("a heron at dusk"));
        QCOMPARE(form->imagePage->widthBox->text(), QStringLiteral("512"));
        QCOMPARE(form->imagePage->heightBox->text(), QStringLiteral("768"));
        // As if typed: the settings follow.
        QCOMPARE(SettingsValue(dataDir_->path(), QStringLiteral("ImageWidth")), QString("512"));
        QCOMPARE(SettingsValue(dataDir_->path(), QStringLiteral("ImageHeight")), QString("768"));
    }

    void thumbnailsAreSharedThroughTheFreedesktopCache() {
        // test-env gives every test a cache folder of its own.
        const QString cache = qEnvironmentVariable("XDG_CACHE_HOME");
        QVERIFY(!cache.isEmpty());
        // The picture is twice as wide as high, so a thumbnail that keeps the proportions is 128 x
        // 64 in the normal size and 256 x 128 in the large one.
        const QString picture = Data(QStringLiteral("wide.png"));
        QImage wide(600, 300, QImage::Format_RGB32);
        wide.fill(Qt::darkCyan);
        QVERIFY(wide.save(picture));
        // The cache names a thumbnail by the MD5 of the file's encoded address, in hex. Hash and
        // stored text must use the same bytes, or other programs would not find the thumbnail.
        const QByteArray uri = QUrl::fromLocalFile(picture).toEncoded();
        const QString md5 = QCryptographicHash::hash(uri, QCryptographicHash::Md5).toHex();

        for (const auto& [size, folder, side] :
             {std::tuple{ThumbnailSize::Normal, "normal", 128},
              std::tuple{ThumbnailSize::Large, "large", 256}}) {
            const QString path =
                cache + QStringLiteral("/thumbnails/%1/%2.png").arg(QLatin1String(folder), md5);
            QCOMPARE(ThumbnailPath(picture, size), path);
            const QImage made = LoadThumbnail(picture, size);
            QCOMPARE(made.size(), QSize(side, side / 2));
            const QImage written(path);
            QCOMPARE(written.text(QStringLiteral("Thumb::URI")), QString::fromLatin1(uri));
            // The cache format stores the modification time in whole seconds, as text. It is what
            // ties a thumbnail to the state of the file it was made from.
            QCOMPARE(written.text(QStringLiteral("Thumb::MTime")),
                     QString::number(QFileInfo(picture).lastModified().toSecsSinceEpoch()));
            QCOMPARE(written.size(), made.size());
            // Masks out the two read bits of group and others and expects neither to be set, so
            // the thumbnail is readable by its owner alone.
            QCOMPARE(QFileInfo(path).permissions() & (QFile::ReadOther | QFile::ReadGroup),
                     QFileDevice::Permissions());
            // A valid one is used as it is (a mark put in it shows it was read, not made).
            QImage marked = made;
            // The marked copy carries the matching address and time, so its red corner is the only
            // difference from the thumbnail made before. Dark cyan never gives red, so a red pixel
            // can only come from the cached file.
            marked.setPixelColor(0, 0, Qt::red);
            marked.setText(QStringLiteral("Thumb::URI"), QString::fromLatin1(uri));
            marked.setText(QStringLiteral("Thumb::MTime"), written.text("Thumb::MTime"));
            QVERIFY(marked.save(path));
            QCOMPARE(LoadThumbnail(picture, size).pixelColor(0, 0), QColor(Qt::red));
            // One of another modification time is made again.
            marked.setText(QStringLiteral("Thumb::MTime"), QStringLiteral("1"));
            // A time of 1 is one second after the epoch and cannot match a picture saved moments
            // ago. The marked file must be passed over and the corner made from the picture again.
            QVERIFY(marked.save(path));
            QVERIFY(LoadThumbnail(picture, size).pixelColor(0, 0) != QColor(Qt::red));
        }
        // A picture that does not exist gives a null image, not a blank one.
        QVERIFY(LoadThumbnail(Data(QStringLiteral("none.png")), ThumbnailSize::Normal).isNull());
    }

    void galleryShowsThePictureAndCtrlCCopiesIt() {
        auto form = MakeForm();
        const QString id = SendAndComplete(*form, form->imagePage->promptBox,
                                           form->imagePage->sendButton,
                                           QStringLiteral("a heron to copy"));
        QVERIFY(!id.isEmpty());
        QVERIFY(OpenHistory(*form));
        QVERIFY(Select(*form, id));
        HistoryPage* page = form->historyPage;
        // Select has made the entry the current one, so its file can be read from the gallery's
        // current index.
        const QString file =
            page->gallery->currentIndex().data(HistoryListModel::FileRole).toString();
        const QImage served(file);
        QVERIFY(!served.isNull());
        // The entry's picture is the file's thumbnail, made off the window's thread.
        QTRY_VERIFY(QFileInfo::exists(ThumbnailPath(file, ThumbnailSize::Normal)));
        // The expected size fits the picture into 128 x 128 and then caps it at the picture's own
        // size: 512 x 256 gives 128 x 64, while 64 x 64 stays 64 x 64 instead of being enlarged.
        // As long as no icon has arrived, value(0) of the empty list is an invalid size and the
        // wait goes on.
        QTRY_COMPARE(page->gallery->currentIndex()
                         .data(Qt::DecorationRole)
                         .value<QIcon>()
                         .availableSizes()
                         .value(0),
                     served.size().scaled(128, 128, Qt::KeepAspectRatio).boundedTo(served.size()));
        // Emptied first, so the picture found afterwards can only have come from the key press.
        QApplication::clipboard()->clear();
        QTest::keyClick(page->gallery, Qt::Key_C, Qt::ControlModifier);
        // Both sides are converted to one format, because QImage's comparison also depends on the
        // format and the clipboard may hand the picture back in another one.
        QCOMPARE(QApplication::clipboard()->image().convertToFormat(QImage::Format_RGB32),
                 served.convertToFormat(QImage::Format_RGB32));
    }

    void thumbnailsDroppedWhileWaitingStillShowInTheirRows() {
        auto form = MakeForm();
        // The entries are written straight to the store, without the server, so their number and
        // the colour of each are fixed. The store has to be open before anything is recorded.
        HistoryStore& store = form->History().Store();
        QTRY_VERIFY(store.IsOpened());
        // Pictures of one colour each, large enough that a thumbnail takes a while.
        const QList<QColor> colours = {QColor(200, 30, 40),  QColor(30, 170, 60),
                                       QColor(40, 60, 190),  QColor(190, 170, 30),
                                       QColor(150, 40, 160), QColor(30, 160, 170)};
        QStringList ids;
        // The minute in created_at is the loop's index, so the entries have distinct times from
        // 10:00 to 10:05 and the newest, colour5, comes first in the list.
        for (int i = 0; i < colours.size(); ++i) {
            QImage picture(1600, 1600, QImage::Format_RGB32);
            picture.fill(colours.at(i));
            const QString path = Data(QStringLiteral("colour%1.png").arg(i));
            QVERIFY(picture.save(path));
            const QString id = QStringLiteral("colour%1").arg(i);
            store.RecordCreated(
                {id, QStringLiteral("image"), QStringLiteral("https://api.example/v1/predictions"),
                 QStringLiteral("{\"input\": {\"prompt\": \"colour %1\"}}").arg(i),
                 QStringLiteral("{\"id\": \"%1\", \"status\": \"starting\", "
                                "\"created_at\": \"2026-12-17T10:%2:00.000Z\"}")
                     .arg(id)
                     .arg(i, 2, 10, QLatin1Char('0'))});
            store.KeepFile(id, 1, path);
            store.RecordEnd(id, QStringLiteral("{\"status\": \"succeeded\"}"), QString());
            ids << id;
        }
        store.Flush();
        HistoryPage* page = form->historyPage;
        // Every request that cannot start at once is dropped when a thread comes free.
        page->Thumbnails()->SetWaitLimit(0);
        // The limit and the spy are set before the page opens, since the first thumbnails are
        // requested as soon as its cells are painted.
        QSignalSpy dropped(page->Thumbnails(), &HistoryThumbnails::dropped);
        QVERIFY(OpenHistory(*form));
        QTRY_COMPARE(page->Model()->rowCount(), int(ids.size()));
        for (int i = 0; i < ids.size(); ++i) {
            // Looked up by id, because the list runs newest first and the row is not the loop's
            // index.
            const int row = RowOf(page, ids.at(i));
            QVERIFY(page->gallery->viewport()->rect().contains(
                page->gallery->visualRect(page->Model()->index(row))));
            // A thumbnail of 128 x 128 has 16384 pixels, so more than 1000 of its colour means the
            // picture itself is in this row. A picture painted in another entry's row would have
            // another colour.
            QTRY_VERIFY2_WITH_TIMEOUT(ShownPixels(page, row, colours.at(i)) > 1000,
                                      qPrintable(ids.at(i)), kWaitMs);
        }
        // Shows that requests really were dropped. Without this the test would pass just as well
        // if each thumbnail had been made at the first try.
        QVERIFY(!dropped.isEmpty());
    }

    void runAgainFillsTheOtherPages_data() {
        QTest::addColumn<QString>("page");
        QTest::newRow("chat: prompt and temperature") << "chat";
        QTest::newRow("speech: text and the voice to imitate") << "speech";
        QTest::newRow("video: prompt and start picture") << "video";
    }

    void runAgainFillsTheOtherPages() {
        QFETCH(QString, page);
        auto form = MakeForm();
        QPlainTextEdit* box = page == "chat"     ? form->chatPage->promptBox
                              : page == "speech" ? form->speechPage->textBox
                                                 : form->videoPage->promptBox;
        QPushButton* send = page == "chat"     ? form->chatPage->sendButton
                            : page == "speech" ? form->speechPage->sendButton
                                               : form->videoPage->sendButton;
        // Each page has one further field next to its text whose value must also come back. For
        // chat it sits in the API settings panel, not on the chat page.
        QLineEdit* option = page == "chat"     ? form->apiPanel->temperatureField
                            : page == "speech" ? form->speechPage->recordingField
                                               : form->videoPage->pictureField;
        if (page == QLatin1String("chat"))
            option->setText(QStringLiteral("0.7"));
        if (page == QLatin1String("video"))
            option->setText(QStringLiteral("https://pictures.example/start.png"));
        // Speech has no branch above, so its recording field keeps what the window put there.
        // Reading the field here gives the expected value for all three pages.
        const QString sentOption = option->text();
        const QString id = SendAndComplete(*form, box, send, QStringLiteral("once more"));
        QVERIFY(!id.isEmpty());
        box->setPlainText(QStringLiteral("something else"));
        // The value need not make sense for the page. It only has to differ from what was sent, so
        // that the old value can come from nowhere but the entry.
        option->setText(QStringLiteral("0.2"));

        QVERIFY(OpenHistory(*form));
        QVERIFY(Select(*form, id));
        QTest::mouseClick(form->historyPage->runAgainButton, Qt::LeftButton);
        // Checked by ancestry, so one line serves the three pages without naming the expected one.
        QVERIFY(form->pageStack->currentWidget()->isAncestorOf(box));
        QCOMPARE(box->toPlainText(), QStringLiteral("once more"));
        QCOMPARE(option->text(), sentOption);
        if (page == QLatin1String("chat"))
            QCOMPARE(SettingsValue(dataDir_->path(), QStringLiteral("Temperature")), sentOption);
        if (page == QLatin1String("speech"))
            QVERIFY(form->speechPage->cloneVoiceChoice->isChecked());
    }

    void deleteRemovesTheEntryAndItsFiles() {
        auto form = MakeForm();
        // Two entries of the same kind are made, so that the test can tell deleting the selected
        // one from deleting too much.
        const QString kept = SendAndComplete(*form, form->imagePage->promptBox,
                                             form->imagePage->sendButton,
                                             QStringLiteral("a heron to keep"));
        const QString gone = SendAndComplete(*form, form->imagePage->promptBox,
                                             form->imagePage->sendButton,
                                             QStringLiteral("a heron to delete"));
        QVERIFY(!kept.isEmpty() && !gone.isEmpty());
        QVERIFY(OpenHistory(*form));
        HistoryPage* page = form->historyPage;
        QVERIFY(Select(*form, gone));
        // The path is taken now, because the entry that knows it is gone once it is deleted.
        const QString file =
            page->gallery->currentIndex().data(HistoryListModel::FileRole).toString();
        QVERIFY(QFileInfo::exists(file));

        // No: nothing happens.
        auto seen = AnswerNextBox(QMessageBox::No);
        // The answer is arranged before the key press, because the press is what brings up the
        // question.
        QTest::keyClick(page->gallery, Qt::Key_Delete);
        QTRY_VERIFY(seen->answered);
        QVERIFY(seen->text.contains(QStringLiteral("a heron to delete")));
        // Writing out the store and handling pending events gives a deletion that was started in
        // spite of the No time to show, before the row and the file are checked.
        form->History().Store().Flush();
        QCoreApplication::processEvents();
        QVERIFY(RowOf(page, gone) >= 0 && QFileInfo::exists(file));

        seen = AnswerNextBox(QMessageBox::Yes);
        QTest::keyClick(page->gallery, Qt::Key_Delete);
        QTRY_VERIFY(seen->answered);
        // RowOf gives -1 for an id that is not in the list. The row leaving is waited for, and the
        // file and the database are checked after it.
        QTRY_COMPARE(RowOf(page, gone), -1);
        QVERIFY(RowOf(page, kept) >= 0);
        QVERIFY(!QFileInfo::exists(file));
        HistoryReader reader(Data(HistoryStore::kFileName));
        QVERIFY(reader.Prediction(gone).isEmpty());
        // The rows of result_files are counted separately, since they could outlive the prediction
        // they belong to.
        QCOMPARE(reader.Value(QStringLiteral("SELECT count(*) FROM result_files "
                                             "WHERE prediction_id = ?"),
                              gone)
                     .toInt(),
                 0);
        QVERIFY(!reader.Prediction(kept).isEmpty());
    }
};

// The test shows widgets, so it needs the full application object this macro creates. The moc
// output is included below because the class with Q_OBJECT is defined in this .cpp file.
QTEST_MAIN(HistoryPageTest)
#include "tst_history_page.moc"
