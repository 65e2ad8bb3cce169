// The main window's layout, offscreen: the pages start-up leaves to be built when first
// used, each in its own tab's place; what each page keeps at the smallest size the
// window can be given, and the colours of the left bar, the log's margin and the
// program's pictures when the desktop's palette turns dark while the program runs.

#include "client_folder_fixture.h"

#include <QAbstractSpinBox>
#include <QPlainTextEdit>
#include <QStatusBar>
#include <QTabBar>
#include <QStyle>
#include <QStyleOptionFrame>
#include <Qsci/qsciscintilla.h>

using namespace larkspan;
using namespace larkspan::test;

namespace {

// A desktop palette of either kind: light greys with black text, or dark greys with
// light text.
QPalette DesktopPalette(bool dark) {
    QPalette palette = QApplication::palette();
    const QColor back = dark ? QColor(0x20, 0x20, 0x20) : QColor(0xef, 0xef, 0xef);
    const QColor text = dark ? QColor(0xe0, 0xe0, 0xe0) : QColor(0x10, 0x10, 0x10);
    for (QPalette::ColorRole role : {QPalette::Window, QPalette::Base, QPalette::Button})
        palette.setColor(role, back);
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        palette.setColor(role, text);
    return palette;
}

// The background of the log view's line-number margin (Scintilla keeps colours as
// 0xBBGGRR).
QColor MarginBackground(QsciScintilla* log) {
    const long value = log->SendScintilla(QsciScintillaBase::SCI_STYLEGETBACK,
                                          QsciScintillaBase::STYLE_LINENUMBER);
    return QColor(int(value & 0xff), int((value >> 8) & 0xff), int((value >> 16) & 0xff));
}

// The captions of every tab, shown or not, in their order.
QStringList AllTabs(const QTabWidget* tabs) {
    QStringList captions;
    for (int i = 0; i < tabs->count(); ++i)
        captions << tabs->tabText(i);
    return captions;
}

// The points of a picture drawn in a dark ink: opaque and darker than a quarter.
QList<QPoint> DarkInkPoints(const QImage& picture) {
    QList<QPoint> points;
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x) {
            const QColor colour = picture.pixelColor(x, y);
            if (colour.alpha() == 255 && colour.lightness() < 64)
                points << QPoint(x, y);
        }
    return points;
}

// The mean lightness of a picture at `points`.
int MeanLightness(const QImage& picture, const QList<QPoint>& points) {
    long sum = 0;
    for (const QPoint& point : points)
        sum += picture.pixelColor(point).lightness();
    return points.isEmpty() ? -1 : int(sum / points.size());
}

QImage PictureOf(const QIcon& icon) {
    return icon.pixmap(QSize(32, 32)).toImage().convertToFormat(QImage::Format_ARGB32);
}

} // namespace

class WindowLayoutTest : public ClientFolderFixture {
    Q_OBJECT

private slots:
    // The left bar, top to bottom: the four modes, then Models and History at half their
    // height; the window's client area holds them all.
    void leftBarHoldsTheModesModelsAndHistory() {
        auto form = MakeForm();
        QStringList bar;
        for (const QToolButton* button : form->modeBar->findChildren<QToolButton*>())
            bar << QStringLiteral("%1 %2x%3")
                       .arg(button->text())
                       .arg(button->width())
                       .arg(button->height());
        QCOMPARE(bar, QStringList({"Chat 80x90", "Image 80x90", "Audio 80x90", "Video 80x90",
                                   "Models 80x45", "History 80x45"}));
        QVERIFY(form->modeBar->minimumSizeHint().height() <=
                520 - form->statusBar()->sizeHint().height());
    }

    // Start-up builds the pages the Chat mode shows; the others are built when first used,
    // each onto its own tab, which stays as it was (place, caption, hidden, out of reach).
    void pagesOfOtherModesAreBuiltWhenFirstUsed() {
        auto form = MakeForm();
        ShowActive(*form);
        const auto built = [&form] {
            return QList<bool>{form->speechPage.Built(), form->modelsPage.Built(),
                               form->historyPage.Built()};
        };
        QCOMPARE(built(), (QList<bool>{false, false, false}));
        const QStringList tabs = AllTabs(form->pageStack);

        // Used while another mode is shown, as Run Again of the History page does.
        QWidget* models = form->modelsPage;
        const int index = form->pageStack->indexOf(models);
        QCOMPARE(form->pageStack->tabText(index), QStringLiteral("Models"));
        QVERIFY(!form->pageStack->isTabVisible(index));
        QVERIFY(!form->pageStack->tabBar()->isTabEnabled(index));
        QCOMPARE(VisibleTabs(form->pageStack), (QStringList{"Chat", "Conversation Log"}));
        QCOMPARE(form->pageStack->currentWidget(), form->chatPage);

        QTest::mouseClick(form->audioModeButton, Qt::LeftButton);
        QCOMPARE(form->pageStack->currentWidget(), form->speechPage.Get());
        QCOMPARE(VisibleTabs(form->pageStack), QStringList{"Text To Speech "});
        QTest::mouseClick(form->historyButton, Qt::LeftButton);
        QCOMPARE(built(), (QList<bool>{true, true, true}));
        QCOMPARE(AllTabs(form->pageStack), tabs + QStringList{"History"});
        QCOMPARE(form->pageStack->widget(index), models);
    }

    // The desktop turns dark while the program runs, and light again: the left bar, the
    // log's margin and the dark outlines of a picture follow each time.
    void followsAPaletteThatChangesWhileRunning() {
        const QPalette saved = QApplication::palette();
        const auto restore = qScopeGuard([&] { QApplication::setPalette(saved); });
        QApplication::setPalette(DesktopPalette(false));
        auto form = MakeForm();
        ShowActive(*form);
        QsciScintilla* log = form->chatPage->logView;
        const QColor lightMargin = MarginBackground(log);
        const QImage lightSave = PictureOf(form->saveItem->icon());
        const QList<QPoint> ink = DarkInkPoints(lightSave);
        QVERIFY2(ink.size() > 20, "the Save picture has dark outlines on a light desktop");
        QCOMPARE(form->modeBar->palette().color(QPalette::Window), QColor(106, 106, 106));

        QApplication::setPalette(DesktopPalette(true));
        QCoreApplication::processEvents();
        const QColor darkBar = form->modeBar->palette().color(QPalette::Window);
        QVERIFY2(darkBar.lightness() < 64, qPrintable(darkBar.name()));
        QCOMPARE(form->modeBar->palette().color(QPalette::ButtonText), QColor(Qt::white));
        QVERIFY2(MarginBackground(log).lightness() < 96, qPrintable(MarginBackground(log).name()));
        // The outlines are drawn in the palette's light text colour now.
        const int darkInk = MeanLightness(PictureOf(form->saveItem->icon()), ink);
        QVERIFY2(darkInk > 160, qPrintable(QString::number(darkInk)));

        QApplication::setPalette(DesktopPalette(false));
        QCoreApplication::processEvents();
        QCOMPARE(form->modeBar->palette().color(QPalette::Window), QColor(106, 106, 106));
        QCOMPARE(MarginBackground(log), lightMargin);
        QCOMPARE(PictureOf(form->saveItem->icon()), lightSave);
    }

    void smallestWindowKeepsLinesAndTexts_data() {
        QTest::addColumn<bool>("apiSettings");
        QTest::addColumn<bool>("results"); // the buttons and bars shown with a result
        QTest::newRow("as started") << false << false;
        QTest::newRow("API settings open") << true << false;
        QTest::newRow("results shown") << false << true;
    }

    // At the smallest size the window can be given, on every tab of every mode, each
    // prompt box shows at least three lines, and each field its whole text (or, for a
    // longer text, as much as a field usually shows) at its full height.
    void smallestWindowKeepsLinesAndTexts() {
        QFETCH(bool, apiSettings);
        QFETCH(bool, results);
        auto form = MakeForm();
        ShowActive(*form);
        if (apiSettings)
            form->apiSettingsItem->trigger();
        if (results) {
            for (QWidget* shown : {static_cast<QWidget*>(form->speechPage->playBar),
                                   static_cast<QWidget*>(form->videoPage->playBar),
                                   static_cast<QWidget*>(form->imagePage->saveButton),
                                   static_cast<QWidget*>(form->editImagePage->saveButton),
                                   static_cast<QWidget*>(form->speechPage->useAsVoiceButton)})
                shown->setVisible(true);
        }
        QStringList faults;
        for (auto mode : {TAppForm::Mode::Chat, TAppForm::Mode::Image, TAppForm::Mode::Audio,
                          TAppForm::Mode::Video}) {
            form->SwitchMode(mode);
            for (int tab = 0; tab < form->pageStack->count(); ++tab) {
                if (!form->pageStack->isTabVisible(tab))
                    continue;
                form->pageStack->setCurrentIndex(tab);
                form->resize(1, 1); // held at the window's smallest size
                QCoreApplication::processEvents();
                QVERIFY(form->width() > 1 && form->height() > 1);
                const QString where = form->pageStack->tabText(tab).trimmed();
                faults << BoxFaults(form.get(), where) << FieldFaults(form.get(), where);
            }
        }
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QLatin1String("; "))));
    }

private:
    // The prompt and answer boxes in view that show fewer than three lines.
    static QStringList BoxFaults(QWidget* window, const QString& where) {
        QStringList faults;
        for (auto* box : window->findChildren<QPlainTextEdit*>()) {
            if (!box->isVisible())
                continue;
            const int lines = (box->viewport()->height() -
                               2 * int(box->document()->documentMargin())) /
                              box->fontMetrics().lineSpacing();
            if (lines < 3)
                faults << QStringLiteral("%1: %2 shows %3 lines")
                              .arg(where, box->accessibleName())
                              .arg(lines);
        }
        return faults;
    }

    // The fields in view that cut their text: lower than their text needs, or narrower
    // than their text and than a field's usual width.
    static QStringList FieldFaults(QWidget* window, const QString& where) {
        QStringList faults;
        for (auto* field : window->findChildren<QLineEdit*>()) {
            if (!field->isVisible() || qobject_cast<QComboBox*>(field->parentWidget()))
                continue;
            // What the frame and margins take of the usual width of 17 characters.
            const int usual = field->sizeHint().width();
            const int frame = usual - 17 * field->fontMetrics().horizontalAdvance(QLatin1Char('x'));
            const int needed =
                std::min(usual, field->fontMetrics().horizontalAdvance(field->text()) + frame);
            if (field->width() < needed || field->height() < field->sizeHint().height())
                faults << QStringLiteral("%1: %2 is %3x%4, needs %5x%6")
                              .arg(where, field->accessibleName())
                              .arg(field->width())
                              .arg(field->height())
                              .arg(needed)
                              .arg(field->sizeHint().height());
        }
        for (auto* list : window->findChildren<QComboBox*>()) {
            const QSize needed = list->minimumSizeHint();
            if (list->isVisible() &&
                (list->width() < needed.width() || list->height() < needed.height()))
                faults << QStringLiteral("%1: list %2 is %3 wide, needs %4")
                              .arg(where, list->accessibleName())
                              .arg(list->width())
                              .arg(needed.width());
        }
        return faults;
    }
};

QTEST_MAIN(WindowLayoutTest)
#include "tst_window_layout.moc"
