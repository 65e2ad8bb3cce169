// Tests of the About window: texts, the rain, the egg, dragging, the Info menu,
// the licence text and the links, pictures on screens of different resolution.
#include "about/about_box.h"
#include "about/about_pictures.h"
#include "about/popup_below_button.h"
#include "about/rain.h"
#include "lang/language.h"
#include "platform/desktop.h"
#include "platform/message_display.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFontMetrics>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QRandomGenerator>
#include <QScreen>
#include <QSet>
#include <QTest>
#include <QTimer>
#include <QWindow>

using namespace larkspan;

namespace {

struct ShellCall {
    QString what; // "url", "file" or "program"
    QString target;
    QStringList arguments;
};

class RecordingShell : public DesktopShell {
public:
    QList<ShellCall> calls;
    bool OpenUrl(const QString& url) override {
        calls.append({QStringLiteral("url"), url, {}});
        return true;
    }
    bool OpenFile(const QString& path) override {
        calls.append({QStringLiteral("file"), path, {}});
        return true;
    }
    bool StartProgram(const QString& program, const QStringList& arguments) override {
        calls.append({QStringLiteral("program"), program, arguments});
        return true;
    }
};

struct ShownMessage {
    QString text;
    QString caption;
    MessageDisplay::Icon icon;
};

class RecordingMessages : public MessageDisplay {
public:
    QList<ShownMessage> shown;
    void ShowMessage(const QString& text, const QString& caption, Icon icon) override {
        shown.append({text, caption, icon});
    }
};

QScreen* ScreenOfRatio(qreal dpr) {
    for (QScreen* screen : QGuiApplication::screens())
        if (qFuzzyCompare(screen->devicePixelRatio(), dpr))
            return screen;
    return nullptr;
}

bool IsBlack(QRgb pixel) {
    return (pixel & 0xFFFFFF) == 0;
}

// The pixels of `area` (device pixels) of `image` that satisfy `test`.
template <typename F> int CountPixels(const QImage& image, const QRect& area, F test) {
    int count = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (test(image.pixel(x, y)))
                ++count;
    return count;
}

bool AnyNonBlack(const QImage& image, const QRect& area) {
    return CountPixels(image, area, [](QRgb p) { return !IsBlack(p); }) > 0;
}

QRect DeviceRect(const QRect& logical, qreal dpr) {
    return QRect(qRound(logical.x() * dpr), qRound(logical.y() * dpr),
                 qRound(logical.width() * dpr), qRound(logical.height() * dpr));
}

void SendMouse(QWidget* target, QEvent::Type type, Qt::MouseButton button, QPoint global) {
    const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : button;
    QMouseEvent event(type, target->mapFromGlobal(QPointF(global)), QPointF(global),
                      type == QEvent::MouseMove ? Qt::NoButton : button, held, Qt::NoModifier);
    QApplication::sendEvent(target, &event);
}

} // namespace

class TestAbout : public QObject {
    Q_OBJECT

private:
    RecordingShell shell;
    RecordingMessages messages;
    QPointer<TAboutBox> box;

    TAboutBox* NewBox() {
        AboutInfo info;
        info.productName = QStringLiteral("Larkspan");
        info.appVersion = QStringLiteral("1.7");
        QPixmap icon(64, 64);
        icon.fill(Qt::darkGreen);
        info.appIcon = QIcon(icon);
        box = new TAboutBox(info, nullptr);
        return box;
    }
    // The rain timer is stopped so that a test drives the ticks itself.
    TAboutBox* ShownBoxWithoutRainTimer() {
        NewBox();
        box->show();
        if (!QTest::qWaitForWindowExposed(box))
            return nullptr;
        box->findChild<QTimer*>(QStringLiteral("tmTimer"))->stop();
        return box;
    }
    template <typename T> T* Child(const char* name) {
        return box->findChild<T*>(QString::fromLatin1(name));
    }
    QString LicensePath() const {
        return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("license.txt"));
    }
    void RemoveLicense() {
        QFile::remove(LicensePath());
        QDir(LicensePath()).removeRecursively();
    }

private slots:
    void initTestCase() {
        LoadLanguage(QStringLiteral("German.lang.txt"));
        QCOMPARE(TranslateText(QStringLiteral("OK")), QStringLiteral("Schließen"));
        Desktop().shell = &shell;
        Desktop().messages = &messages;
        QVERIFY(ScreenOfRatio(1) && ScreenOfRatio(2));
    }
    void cleanupTestCase() { RemoveLicense(); }
    void init() {
        shell.calls.clear();
        messages.shown.clear();
    }
    void cleanup() { delete box; }

    // ---- texts and layout ----

    void texts_data() {
        QTest::addColumn<QString>("control");
        QTest::addColumn<QString>("expected");
        QTest::newRow("caption") << "AboutBox" << QStringLiteral("Über Larkspan");
        QTest::newRow("product and version") << "Label2"
                                             << "Larkspan 1.7";
        QTest::newRow("OK button") << "BitBtn1" << QStringLiteral("Schließen");
        QTest::newRow("Info button") << "BitBtn2"
                                     << "Infos";
        QTest::newRow("acknowledgements") << "Credits1"
                                          << "Danksagungen...";
        QTest::newRow("uninstall") << "Howtouninstall1"
                                   << "Deinstallieren...";
        QTest::newRow("licence") << "LicensePrivacyPolicy1"
                                 << "Lizenz...";
        QTest::newRow("link") << "Label5"
                              << "www.maker.test";
        QTest::newRow("link hint") << "Label5.toolTip"
                                   << "https://www.maker.test/";
    }
    void texts() {
        QFETCH(QString, control);
        QFETCH(QString, expected);
        NewBox();
        QString actual;
        if (control == QLatin1String("AboutBox"))
            actual = box->windowTitle();
        else if (control == QLatin1String("Label5.toolTip"))
            actual = Child<QLabel>("Label5")->toolTip();
        else if (auto* label = box->findChild<QLabel*>(control))
            actual = label->text();
        else if (auto* button = box->findChild<QPushButton*>(control))
            actual = button->text();
        else if (auto* action = box->findChild<QAction*>(control))
            actual = action->text();
        else
            QFAIL("no such control");
        QCOMPARE(actual, expected);
    }

    void layout() {
        NewBox();
        QCOMPARE(box->size(), QSize(446, 374));
        QCOMPARE(Child<QWidget>("Panel1")->geometry(), QRect(48, 42, 350, 291));
        auto* egg = Child<QWidget>("PanelEgg");
        QCOMPARE(egg->geometry(), QRect((446 - 324) / 2, (374 - 220) / 2, 324, 220));
        QVERIFY(egg->isHidden());
        // The egg panel lies beneath the information panel.
        const QObjectList& order = box->children();
        QVERIFY(order.indexOf(egg) < order.indexOf(Child<QWidget>("Panel1")));
        QVERIFY(!Child<QPushButton>("BitBtn2")->icon().isNull()); // the arrow
        QVERIFY(!Child<QLabel>("Image2")->pixmap().isNull());     // the logo
        QVERIFY(!Child<QLabel>("ImageEgg")->pixmap().isNull());   // the egg picture
        QVERIFY(Child<QTimer>("tmTimer")->isActive());
        QCOMPARE(Child<QTimer>("tmTimer")->interval(), 50);
        QVERIFY(!Child<QTimer>("TimerEgg")->isActive());
    }

    // ---- the rain: set-up ----

    void rainGrid_data() {
        QTest::addColumn<QSize>("outer");
        QTest::addColumn<int>("columns");
        QTest::addColumn<int>("rows");
        QTest::newRow("client size") << QSize(446, 374) << 55 << 31;
        QTest::newRow("with a frame") << QSize(452, 400) << 56 << 33;
        QTest::newRow("smaller than a cell") << QSize(7, 11) << 0 << 0;
    }
    void rainGrid() {
        QFETCH(QSize, outer);
        QFETCH(int, columns);
        QFETCH(int, rows);
        const RainGrid grid = RainGridFor(outer.width(), outer.height());
        QCOMPARE(grid.matrixWidth, columns);
        QCOMPARE(grid.matrixHeight, rows);
        QCOMPARE(grid.charWidth, 8);
        QCOMPARE(grid.charHeight, 12);
    }

    void rainStartsWithTwoDropsPerColumn() {
        NewBox();
        const RainGrid& grid = box->rainGrid();
        QCOMPARE(grid.matrixWidth, box->rainBitmapWidth() / 8);
        QCOMPARE(grid.matrixHeight, box->rainBitmapHeight() / 12);
        QVERIFY(grid.matrixWidth >= 446 / 8);
        const RainState& rain = box->rain();
        QCOMPARE(rain.RainChars, QStringLiteral("zor"));
        QCOMPARE(rain.RainTick, 0);
        QCOMPARE(rain.count, 2 * grid.matrixWidth);
        QList<int> perColumn(grid.matrixWidth, 0);
        QSet<int> speeds;
        for (int i = 0; i < rain.count; ++i) {
            const RainDrop& d = rain.RainDrops[static_cast<std::size_t>(i)];
            QCOMPARE(d.column, i % grid.matrixWidth);
            ++perColumn[d.column];
            QVERIFY2(d.row >= 0 && d.row < grid.matrixHeight, qPrintable(QString::number(d.row)));
            QVERIFY(d.speed >= 1 && d.speed <= 3);
            QVERIFY(d.brightness >= 0 && d.brightness <= 99);
            speeds.insert(d.speed);
        }
        QCOMPARE(perColumn, QList<int>(grid.matrixWidth, 2));
        QCOMPARE(speeds, (QSet<int>{1, 2, 3}));
        QCOMPARE(box->rainImage().size(), box->size() * box->devicePixelRatioF());
    }

    void rainDropsStopAt5000() {
        RainState rain;
        const RainGrid grid = RainGridFor(3000 * 8, 40 * 12);
        QRandomGenerator random(7);
        ResetRainDrops(rain, grid, random);
        QCOMPARE(rain.count, 5000);
        AddRainDrop(rain, grid, random);
        QCOMPARE(rain.count, 5000);
        QCOMPARE(rain.RainDrops[4999].column, 4999 % 3000);
        // Setting up again empties the table first.
        ResetRainDrops(rain, RainGridFor(10 * 8, 40 * 12), random);
        QCOMPARE(rain.count, 20);
    }

    void resizeKeepsTheGrid() {
        ShownBoxWithoutRainTimer();
        QVERIFY(box);
        const RainGrid before = box->rainGrid();
        box->setFixedSize(600, 500);
        QTRY_COMPARE(box->rainImage().size(), QSize(600, 500) * box->devicePixelRatioF());
        QCOMPARE(box->rainGrid().matrixWidth, before.matrixWidth);
        QCOMPARE(box->rainGrid().matrixHeight, before.matrixHeight);
        QCOMPARE(box->rain().count, 2 * before.matrixWidth);
    }

    // ---- the rain: arithmetic ----

    void eraseRow_data() {
        QTest::addColumn<int>("row");
        QTest::addColumn<int>("matrixHeight");
        QTest::addColumn<int>("erased");
        QTest::newRow("wraps twice") << 5 << 33 << 33;
        QTest::newRow("head at 0") << 0 << 31 << 24;
        QTest::newRow("exactly 40") << 40 << 31 << 0;
        QTest::newRow("far down, no wrap") << 45 << 33 << 5;
        QTest::newRow("two rows past the grid") << 33 << 31 << 25;
        QTest::newRow("grid of one row") << 3 << 0 << 0;
    }
    void eraseRow() {
        QFETCH(int, row);
        QFETCH(int, matrixHeight);
        QFETCH(int, erased);
        QCOMPARE(RainEraseRow(row, matrixHeight), erased);
    }

    void colours_data() {
        QTest::addColumn<int>("brightness");
        QTest::addColumn<QColor>("head");
        QTest::addColumn<QColor>("trail");
        QTest::newRow("0: invisible") << 0 << QColor(0, 0, 0) << QColor(0, 0, 0);
        QTest::newRow("1: trail black") << 1 << QColor(1, 2, 0) << QColor(0, 0, 0);
        QTest::newRow("50") << 50 << QColor(74, 127, 49) << QColor(24, 42, 16);
        QTest::newRow("99: brightest") << 99 << QColor(148, 252, 98) << QColor(49, 84, 32);
    }
    void colours() {
        QFETCH(int, brightness);
        QFETCH(QColor, head);
        QFETCH(QColor, trail);
        QCOMPARE(RainHeadColor(brightness), head);
        QCOMPARE(RainTrailColor(brightness), trail);
    }

    void tickMovesDropsBySpeed() {
        const RainGrid grid = RainGridFor(80, 120); // 10 × 10
        RainState rain;
        rain.RainChars = QStringLiteral("zor");
        rain.count = 4;
        rain.RainDrops[0] = {0, 0, 1, 50, {}};  // moves on every tick
        rain.RainDrops[1] = {1, 5, 3, 50, {}};  // moves on ticks 0, 3, 6, ...
        rain.RainDrops[2] = {2, 11, 1, 50, {}}; // at matrixHeight + 1: one more row restarts it
        rain.RainDrops[3] = {3, 10, 1, 50, {}}; // reaches matrixHeight + 1 and stays a tick
        QImage image(80, 150, QImage::Format_RGB32);
        image.fill(Qt::black);
        QPainter canvas(&image);
        canvas.setFont(RainFont());
        QRandomGenerator random(42);
        QSet<QChar> drawn;

        const QList<int> slowRows{6, 6, 6, 7};
        for (int tick = 0; tick < 4; ++tick) {
            RainTickStep(rain, grid, canvas, random);
            QCOMPARE(rain.RainTick, tick + 1);
            QCOMPARE(rain.RainDrops[0].row, tick + 1);
            QCOMPARE(rain.RainDrops[1].row, slowRows[tick]);
            for (int i = 0; i < 4; ++i) {
                QVERIFY(
                    rain.RainChars.contains(rain.RainDrops[static_cast<std::size_t>(i)].character));
                drawn.insert(rain.RainDrops[static_cast<std::size_t>(i)].character);
            }
            if (tick == 0) {
                const RainDrop& restarted = rain.RainDrops[2];
                QCOMPARE(restarted.row, 0);
                QCOMPARE(restarted.column, 2);
                QVERIFY(restarted.speed >= 1 && restarted.speed <= 3);
                QVERIFY(restarted.brightness >= 0 && restarted.brightness <= 99);
                QCOMPARE(rain.RainDrops[3].row, 11);
            }
            if (tick == 1)
                QCOMPARE(rain.RainDrops[3].row, 0);
        }
        for (int tick = 0; tick < 30; ++tick) {
            RainTickStep(rain, grid, canvas, random);
            drawn.insert(rain.RainDrops[0].character);
            QCOMPARE(rain.RainDrops[2].column, 2);
        }
        QCOMPARE(drawn, (QSet<QChar>{u'z', u'o', u'r'}));
    }

    void drawingADrop_data() {
        QTest::addColumn<int>("brightness");
        QTest::addColumn<int>("row");
        QTest::newRow("bright, with trail") << 99 << 5;
        QTest::newRow("middle") << 50 << 20;
        QTest::newRow("brightness 0 draws black") << 0 << 5;
    }
    void drawingADrop() {
        QFETCH(int, brightness);
        QFETCH(int, row);
        const RainGrid grid = RainGridFor(80, 33 * 12); // 10 × 33
        const QColor grey(0x80, 0x80, 0x80);
        QImage image(80, 34 * 12, QImage::Format_RGB32);
        image.fill(grey);
        RainDrop drop{3, row, 1, brightness, {}};
        {
            QPainter canvas(&image);
            canvas.setFont(RainFont());
            DrawRainDrop(canvas, drop, u'o', grid);
        }
        QCOMPARE(drop.character, QChar(u'o'));
        const int x = 3 * 8;
        const QRect erased(x, RainEraseRow(row, 33) * 12, 8, 12);
        QCOMPARE(CountPixels(image, erased, [](QRgb p) { return !IsBlack(p); }), 0);

        // Characters stand on an opaque black background and carry exactly the
        // drop's colours; nothing else on the picture changes.
        const QRgb head = RainHeadColor(brightness).rgb();
        const QRgb trail = RainTrailColor(brightness).rgb();
        const QRgb background = grey.rgb();
        const QRect headCell(x, row * 12, 8, 12);
        const QRect trailCell(x, (row - 1) * 12, 8, 12);
        QVERIFY(CountPixels(image, headCell, [&](QRgb p) { return p == head; }) > 0);
        QVERIFY(CountPixels(image, trailCell, [&](QRgb p) { return p == trail; }) > 0);
        QCOMPARE(CountPixels(image, image.rect(),
                             [&](QRgb p) {
                                 return p != background && !IsBlack(p) && p != head && p != trail;
                             }),
                 0);
        // A character's background reaches one advance to the right and one text
        // line down.
        const int textHeight = QFontMetrics(RainFont()).height();
        const QRect touched = headCell.united(trailCell).adjusted(0, 0, 8, textHeight - 12);
        int changedElsewhere = 0;
        for (int py = 0; py < image.height(); ++py)
            for (int px = 0; px < image.width(); ++px)
                if (!touched.contains(px, py) && !erased.contains(px, py) &&
                    image.pixel(px, py) != background)
                    ++changedElsewhere;
        QCOMPARE(changedElsewhere, 0);
        // A drop of brightness 0 leaves black characters on black.
        const int advance = QFontMetrics(RainFont()).horizontalAdvance(u'o');
        const QRect characters(x, (row - 1) * 12, advance, 24);
        if (brightness == 0)
            QCOMPARE(CountPixels(image, characters, [](QRgb p) { return !IsBlack(p); }), 0);
    }

    // ---- the rain in the window ----

    void paintShowsTheRain_data() {
        QTest::addColumn<qreal>("ratio");
        QTest::newRow("standard screen") << qreal(1);
        QTest::newRow("screen of ratio 2") << qreal(2);
    }
    void paintShowsTheRain() {
        QFETCH(qreal, ratio);
        QScreen* target = ScreenOfRatio(ratio);
        QVERIFY(target);
        NewBox();
        box->move(target->geometry().topLeft() + QPoint(100, 100));
        box->show();
        QVERIFY(QTest::qWaitForWindowExposed(box));
        Child<QTimer>("tmTimer")->stop();
        QTRY_COMPARE(box->devicePixelRatioF(), target->devicePixelRatio());
        const qreal dpr = box->devicePixelRatioF();
        QCOMPARE(box->rainImage().devicePixelRatio(), dpr);
        QCOMPARE(box->rainImage().size(), box->size() * dpr);

        const int tickBefore = box->rain().RainTick;
        for (int i = 0; i < 12; ++i)
            box->tmTimerTimer();
        QCOMPARE(box->rain().RainTick, tickBefore + 12);

        const QImage rain = box->rainImage();
        const QRect leftMargin = DeviceRect(QRect(0, 0, 48, 374), dpr);
        const QRect underPanel = DeviceRect(QRect(48, 42, 350, 291), dpr);
        QVERIFY(AnyNonBlack(rain, leftMargin));
        QVERIFY(AnyNonBlack(rain, underPanel));

        // Painting copies the rain into the margins; the black panel covers it.
        const QImage shown = box->grab().toImage().convertToFormat(QImage::Format_RGB32);
        QCOMPARE(shown.size(), rain.size());
        for (int y = leftMargin.top(); y <= leftMargin.bottom(); ++y)
            for (int x = leftMargin.left(); x <= leftMargin.right(); ++x)
                QCOMPARE(shown.pixel(x, y) & 0xFFFFFF, rain.pixel(x, y) & 0xFFFFFF);
        // Between the panel's controls the rain runs underneath, unseen.
        auto* panel = Child<QWidget>("Panel1");
        QRegion gaps(panel->geometry());
        for (QWidget* control : panel->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
            gaps -= control->geometry().translated(panel->pos());
        bool rainUnderGaps = false, gapsShowRain = false;
        for (const QRect& gap : gaps) {
            rainUnderGaps = rainUnderGaps || AnyNonBlack(rain, DeviceRect(gap, dpr));
            gapsShowRain = gapsShowRain || AnyNonBlack(shown, DeviceRect(gap, dpr));
        }
        QVERIFY(rainUnderGaps);
        QVERIFY(!gapsShowRain);
    }

    // ---- pictures ----

    void picturesFollowTheScreen() {
        QScreen* standard = ScreenOfRatio(1);
        QScreen* highDpi = ScreenOfRatio(2);
        QVERIFY(standard && highDpi);
        NewBox();
        box->move(standard->geometry().topLeft() + QPoint(50, 50));
        box->show();
        QVERIFY(QTest::qWaitForWindowExposed(box));
        auto* logo = Child<QLabel>("Image2");
        auto* egg = Child<QLabel>("ImageEgg");
        QTRY_COMPARE(box->devicePixelRatioF(), 1.0);
        QCOMPARE(logo->pixmap().size(), QSize(344, 105));
        QCOMPARE(logo->pixmap().devicePixelRatio(), 1.0);
        QCOMPARE(Child<QLabel>("Image1")->pixmap().size(), QSize(32, 32));

        box->move(highDpi->geometry().topLeft() + QPoint(50, 50));
        QTRY_COMPARE(box->screen(), highDpi);
        QTRY_COMPARE(logo->pixmap().devicePixelRatio(), 2.0);
        QCOMPARE(logo->pixmap().size(), QSize(688, 210));
        QCOMPARE(egg->pixmap().devicePixelRatio(), 2.0);
        QCOMPARE(egg->pixmap().size(), egg->size() * 2);
        QCOMPARE(Child<QLabel>("Image1")->pixmap().size(), QSize(64, 64)); // the icon
        QCOMPARE(box->rainImage().size(), QSize(446, 374) * 2);

        box->move(standard->geometry().topLeft() + QPoint(50, 50));
        QTRY_COMPARE(logo->pixmap().devicePixelRatio(), 1.0);
        QCOMPARE(logo->pixmap().size(), QSize(344, 105));
    }

    void picturesRenderAtTheRatio_data() {
        QTest::addColumn<QString>("picture");
        QTest::addColumn<QSize>("size");
        QTest::newRow("logo") << QString::fromLatin1(kLogoPicture) << QSize(344, 105);
        QTest::newRow("egg") << QString::fromLatin1(kEggPicture) << QSize(320, 220);
        QTest::newRow("arrow") << QString::fromLatin1(kArrowPicture) << QSize(16, 16);
    }
    void picturesRenderAtTheRatio() {
        QFETCH(QString, picture);
        QFETCH(QSize, size);
        const QPixmap sharp = RenderPicture(picture, size, 2.0);
        QCOMPARE(sharp.size(), size * 2);
        QCOMPARE(sharp.devicePixelRatio(), 2.0);
        QCOMPARE(sharp.deviceIndependentSize().toSize(), size);
        // Drawn at full resolution, not enlarged: some detail is finer than the
        // 2 × 2 blocks of an enlarged picture.
        const QImage image = sharp.toImage();
        bool finer = false;
        for (int y = 0; y < image.height() && !finer; y += 2)
            for (int x = 0; x + 1 < image.width() && !finer; x += 2)
                finer = image.pixel(x, y) != image.pixel(x + 1, y);
        QVERIFY(finer);
        QVERIFY(RenderPicture(QStringLiteral(":/about/missing.svg"), size, 1.0).isNull());
    }

    // ---- the egg ----

    void eggSlidesAndReturns() {
        NewBox();
        box->show();
        QVERIFY(QTest::qWaitForWindowExposed(box));
        auto* panel = Child<QWidget>("Panel1");
        auto* eggPanel = Child<QWidget>("PanelEgg");
        auto* timer = Child<QTimer>("TimerEgg");

        QTest::mouseDClick(Child<QWidget>("Image1"), Qt::LeftButton);
        QVERIFY(eggPanel->isVisible());
        QVERIFY(timer->isActive());
        QCOMPARE(timer->interval(), 5);

        // While the panel slides, a double-click on the picture is ignored.
        timer->stop();
        const int slidFrom = panel->x();
        box->TimerEggTimer();
        QCOMPARE(panel->pos(), QPoint(slidFrom + 5, 42));
        timer->start();
        QTest::mouseDClick(Child<QWidget>("ImageEgg"), Qt::LeftButton);
        QVERIFY(eggPanel->isVisible());
        QVERIFY(panel->x() > 48);

        // 5 pixels a tick until the left edge is past the client width.
        QTRY_VERIFY_WITH_TIMEOUT(!timer->isActive(), 30000);
        QVERIFY(panel->x() > box->width());
        QVERIFY(panel->x() - 5 <= box->width());
        QCOMPARE((panel->x() - 48) % 5, 0);
        QCOMPARE(panel->y(), 42);

        QTest::mouseDClick(Child<QWidget>("ImageEgg"), Qt::LeftButton);
        QVERIFY(!eggPanel->isVisible());
        QCOMPARE(panel->pos(), QPoint(48, 42));
        QVERIFY(!timer->isActive());
    }

    // ---- dragging ----

    void dragging_data() {
        QTest::addColumn<QString>("control");
        QTest::addColumn<int>("button");
        QTest::addColumn<bool>("moves");
        QTest::newRow("window, left button") << "AboutBox" << int(Qt::LeftButton) << true;
        QTest::newRow("logo, left button") << "Image2" << int(Qt::LeftButton) << true;
        QTest::newRow("icon, middle button") << "Image1" << int(Qt::MiddleButton) << true;
        QTest::newRow("panel, left button") << "Panel1" << int(Qt::LeftButton) << true;
        QTest::newRow("product label") << "Label2" << int(Qt::LeftButton) << true;
        QTest::newRow("right button") << "Panel1" << int(Qt::RightButton) << false;
        QTest::newRow("link does not drag") << "Label5" << int(Qt::LeftButton) << false;
    }
    void dragging() {
        QFETCH(QString, control);
        QFETCH(int, button);
        QFETCH(bool, moves);
        NewBox();
        box->move(200, 150);
        box->show();
        QVERIFY(QTest::qWaitForWindowExposed(box));
        Child<QTimer>("tmTimer")->stop();
        QWidget* target = control == QLatin1String("AboutBox") ? static_cast<QWidget*>(box)
                                                               : box->findChild<QWidget*>(control);
        QVERIFY(target);
        const auto mouseButton = static_cast<Qt::MouseButton>(button);
        const QPoint start = box->pos();
        const QPoint grip = target->mapToGlobal(QPoint(3, 3));

        SendMouse(target, QEvent::MouseButtonPress, mouseButton, grip);
        SendMouse(target, QEvent::MouseMove, mouseButton, grip + QPoint(10, 5));
        SendMouse(target, QEvent::MouseMove, mouseButton, grip + QPoint(30, 20));
        SendMouse(target, QEvent::MouseButtonRelease, mouseButton, grip + QPoint(30, 20));
        const QPoint expected = moves ? start + QPoint(30, 20) : start;
        QTRY_COMPARE(box->pos(), expected);

        // After the button is up, moving the mouse leaves the window where it is.
        SendMouse(target, QEvent::MouseMove, mouseButton, grip + QPoint(80, 80));
        QTest::qWait(20);
        QCOMPARE(box->pos(), expected);
    }

    // ---- the Info menu ----

    void popupBelowButton_data() {
        // Each step: the tick count of the call, which menu (0 or 1), and
        // whether the menu shows.
        QTest::addColumn<QList<quint32>>("ticks");
        QTest::addColumn<QList<int>>("menus");
        QTest::addColumn<QList<bool>>("shown");
        QTest::newRow("click that closed the menu, then a new click")
            << QList<quint32>{1000, 1050, 1060} << QList<int>{0, 0, 0}
            << QList<bool>{true, false, true};
        QTest::newRow("100 ms later opens again")
            << QList<quint32>{1000, 1100, 1199} << QList<int>{0, 0, 0}
            << QList<bool>{true, true, false};
        QTest::newRow("another menu opens at once")
            << QList<quint32>{1000, 1001, 1002} << QList<int>{0, 1, 0}
            << QList<bool>{true, true, true};
        QTest::newRow("tick count wraps round")
            << QList<quint32>{0xFFFFFFC0u, 0x00000010u, 0x00000200u} << QList<int>{0, 0, 0}
            << QList<bool>{true, false, true};
    }
    void popupBelowButton() {
        QFETCH(QList<quint32>, ticks);
        QFETCH(QList<int>, menus);
        QFETCH(QList<bool>, shown);
        QWidget window;
        window.setGeometry(300, 300, 300, 200);
        auto* button = new QPushButton(QStringLiteral("Info"), &window);
        button->setGeometry(20, 30, 122, 33);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QMenu menu0(&window), menu1(&window);
        QMenu* menuOf[] = {&menu0, &menu1};
        QPoint shownAt;
        for (QMenu* m : menuOf) {
            m->addAction(QStringLiteral("item"));
            connect(m, &QMenu::aboutToShow, m, [m, &shownAt] {
                QTimer::singleShot(0, m, [m, &shownAt] {
                    shownAt = m->pos();
                    m->close();
                });
            });
        }
        quint32 now = 0;
        for (int i = 0; i < ticks.size(); ++i) {
            now = ticks[i];
            shownAt = QPoint(-1, -1);
            const bool result = PopupBelowButton(button, menuOf[menus[i]], [&now] { return now; });
            QCOMPARE(result, shown[i]);
            if (shown[i])
                QCOMPARE(shownAt, button->mapToGlobal(QPoint(0, button->height())));
            else
                QCOMPARE(shownAt, QPoint(-1, -1));
        }
    }

    void infoButtonDropsTheMenu() {
        ShownBoxWithoutRainTimer();
        QVERIFY(box);
        auto* info = Child<QPushButton>("BitBtn2");
        auto* menu = Child<QMenu>("PopupMenu1");
        QPoint shownAt;
        bool seenVisible = false;
        connect(menu, &QMenu::aboutToShow, menu, [&] {
            QTimer::singleShot(0, menu, [&] {
                seenVisible = menu->isVisible();
                shownAt = menu->pos();
                menu->close();
            });
        });
        QTest::mouseClick(info, Qt::LeftButton);
        QTRY_VERIFY(seenVisible);
        QCOMPARE(shownAt, info->mapToGlobal(QPoint(0, info->height())));
        QCOMPARE(menu->actions().size(), 3);
    }

    // ---- pages, link and licence ----

    void pages_data() {
        QTest::addColumn<QString>("control");
        QTest::addColumn<QString>("url");
        QTest::newRow("acknowledgements")
            << "Credits1"
            << "https://www.maker.test/blog/credits-and-acknowledgements/";
        QTest::newRow("uninstall")
            << "Howtouninstall1"
            << "https://www.maker.test/blog/how-to-uninstall-zorvane-software/";
        QTest::newRow("website link") << "Label5"
                                      << "https://www.maker.test/";
    }
    void pages() {
        QFETCH(QString, control);
        QFETCH(QString, url);
        ShownBoxWithoutRainTimer();
        QVERIFY(box);
        if (auto* action = box->findChild<QAction*>(control))
            action->trigger();
        else
            QTest::mouseClick(box->findChild<QWidget*>(control), Qt::LeftButton);
        QCOMPARE(shell.calls.size(), 1);
        QCOMPARE(shell.calls[0].what, QStringLiteral("url"));
        QCOMPARE(shell.calls[0].target, url);
        QVERIFY(messages.shown.isEmpty());
    }

    void licence_data() {
        QTest::addColumn<QString>("beside");
        QTest::addColumn<bool>("opens");
        QTest::newRow("license.txt present") << "file" << true;
        QTest::newRow("license.txt missing") << "nothing" << false;
        QTest::newRow("a folder named license.txt") << "folder" << false;
    }
    void licence() {
        QFETCH(QString, beside);
        QFETCH(bool, opens);
        RemoveLicense();
        if (beside == QLatin1String("file")) {
            QFile file(LicensePath());
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("GNU GENERAL PUBLIC LICENSE\n");
        } else if (beside == QLatin1String("folder")) {
            QVERIFY(QDir().mkpath(LicensePath()));
        }
        NewBox();
        Child<QAction>("LicensePrivacyPolicy1")->trigger();
        if (opens) {
            QCOMPARE(shell.calls.size(), 1);
            QCOMPARE(shell.calls[0].what, QStringLiteral("file"));
            QCOMPARE(shell.calls[0].target, QDir::toNativeSeparators(LicensePath()));
            QVERIFY(messages.shown.isEmpty());
        } else {
            QVERIFY(shell.calls.isEmpty());
            QCOMPARE(messages.shown.size(), 1);
            QCOMPARE(messages.shown[0].text, QStringLiteral("Datei nicht gefunden!"));
            QCOMPARE(messages.shown[0].caption, QStringLiteral("Lizenz"));
            QCOMPARE(messages.shown[0].icon, MessageDisplay::Icon::Error);
        }
        RemoveLicense();
    }

    // ---- closing ----

    void closing_data() {
        QTest::addColumn<QString>("button");
        QTest::addColumn<bool>("escape");
        QTest::newRow("OK clicked") << "BitBtn1" << false;
        QTest::newRow("Escape on OK") << "BitBtn1" << true;
        QTest::newRow("Escape on Info") << "BitBtn2" << true;
    }
    void closing() {
        QFETCH(QString, button);
        QFETCH(bool, escape);
        ShownBoxWithoutRainTimer();
        QVERIFY(box);
        auto* target = box->findChild<QPushButton*>(button);
        if (escape)
            QTest::keyClick(target, Qt::Key_Escape);
        else
            QTest::mouseClick(target, Qt::LeftButton);
        // Closing destroys the window.
        QTRY_VERIFY(box.isNull());
    }
};

int main(int argc, char** argv) {
    // Two screens, the second of device pixel ratio 2, and a maker host of our own.
    qputenv("QT_QPA_PLATFORM",
            "offscreen:configfile=" LARKSPAN_SOURCE_DIR "/tests/about/two-screens.json");
    qputenv("LARKSPAN_MAKER_HOST", "www.maker.test");
    QApplication app(argc, argv);
    TestAbout test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_about.moc"
