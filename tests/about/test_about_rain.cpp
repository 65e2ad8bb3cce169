// Tests of the About window's rain: the grid, the drops, the arithmetic of a tick and
// of drawing a drop, and the rain in the shown window on screens of ratio 1 and 2.
#include "about/rain.h"
#include "about_fixture.h"

#include <QFontMetrics>
#include <QPainter>
#include <QRandomGenerator>
#include <QSet>
#include <QTest>

using namespace larkspan;
using namespace larkspan::test;

// The cases fall into two groups. Some call the free functions of rain.h on a RainState, grid or
// image built in the test itself, so their numbers can be exact. The others go through the window
// in box and check that it sets up, ticks and paints the same rain.
class TestAboutRain : public AboutBoxFixture {
    Q_OBJECT

private slots:
    // If either screen is absent this fails, and Qt Test then runs none of the test functions.
    void initTestCase() { QVERIFY(ScreenOfRatio(1) && ScreenOfRatio(2)); }
    // Qt Test calls this after each test function and each data row, also when a check has ended
    // the case early, so no window stays open into the next case.
    void cleanup() { delete box; }

    // ---- the rain: set-up ----

    void rainGrid_data() {
        QTest::addColumn<QSize>("outer");
        QTest::addColumn<int>("columns");
        QTest::addColumn<int>("rows");
        // Cells are 8 × 12 pixels and only whole ones count: 446 / 8 = 55.75 gives 55 columns, 374
        // / 12 = 31.2 gives 31 rows.
        QTest::newRow("client size") << QSize(446, 374) << 55 << 31;
        QTest::newRow("with a frame") << QSize(452, 400) << 56 << 33;
        // One pixel short of a cell in both directions: the grid is empty, while the cell size
        // that rainGrid() checks stays 8 × 12.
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
        // The bitmap may be wider than the 446 pixels of the client area, hence a lower bound of
        // 55 columns and not an exact number.
        QVERIFY(grid.matrixWidth >= 446 / 8);
        const RainState& rain = box->rain();
        QCOMPARE(rain.RainChars, QStringLiteral("zor"));
        QCOMPARE(rain.RainTick, 0);
        QCOMPARE(rain.count, 2 * grid.matrixWidth);
        QList<int> perColumn(grid.matrixWidth, 0);
        QSet<int> speeds;
        for (int i = 0; i < rain.count; ++i) {
            const RainDrop& d = rain.RainDrops[static_cast<std::size_t>(i)];
            // Drops are dealt out column by column in two passes over the grid: with 55 columns,
            // drops 0 and 55 both fall in column 0.
            QCOMPARE(d.column, i % grid.matrixWidth);
            ++perColumn[d.column];
            QVERIFY2(d.row >= 0 && d.row < grid.matrixHeight, qPrintable(QString::number(d.row)));
            QVERIFY(d.speed >= 1 && d.speed <= 3);
            QVERIFY(d.brightness >= 0 && d.brightness <= 99);
            speeds.insert(d.speed);
        }
        QCOMPARE(perColumn, QList<int>(grid.matrixWidth, 2));
        // With at least 110 drops, each of the three speeds is expected to turn up; a missing one
        // points to a wrong random range.
        QCOMPARE(speeds, (QSet<int>{1, 2, 3}));
        // The rain image is measured in device pixels, so on a screen of ratio 2 it is twice as
        // wide and high as the box.
        QCOMPARE(box->rainImage().size(), box->size() * box->devicePixelRatioF());
    }

    void rainDropsStopAt5000() {
        RainState rain;
        // 3000 columns ask for 6000 drops, more than the table holds.
        const RainGrid grid = RainGridFor(3000 * 8, 40 * 12);
        QRandomGenerator random(7);
        ResetRainDrops(rain, grid, random);
        QCOMPARE(rain.count, 5000);
        // With the table full, one more drop is dropped silently: count stays and nothing is
        // written past the end.
        AddRainDrop(rain, grid, random);
        QCOMPARE(rain.count, 5000);
        // The second pass over the columns was cut short: 4999 % 3000 = 1999, so columns 2000 and
        // up have one drop each.
        QCOMPARE(rain.RainDrops[4999].column, 4999 % 3000);
        // Setting up again empties the table first.
        ResetRainDrops(rain, RainGridFor(10 * 8, 40 * 12), random);
        QCOMPARE(rain.count, 20);
    }

    void resizeKeepsTheGrid() {
        ShownBoxWithoutRainTimer();
        QVERIFY(box);
        // Held by value, so that the comparisons below set the old grid against the current one.
        const RainGrid before = box->rainGrid();
        box->setFixedSize(600, 500);
        // The resize reaches the window through the event loop, so this waits until the image has
        // its new size. Only then does an unchanged grid mean anything.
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
        // The erased row lies 40 above the head; while that is negative, matrixHeight + 1 is
        // added. Here 5 - 40 = -35, then -1, then 33. The result can equal matrixHeight, one row
        // below the last full one.
        QTest::newRow("wraps twice") << 5 << 33 << 33;
        QTest::newRow("head at 0") << 0 << 31 << 24;
        QTest::newRow("exactly 40") << 40 << 31 << 0;
        // Nothing is taken off at the lower end: 45 - 40 = 5 although the head is already past row
        // 33.
        QTest::newRow("far down, no wrap") << 45 << 33 << 5;
        QTest::newRow("two rows past the grid") << 33 << 31 << 25;
        // With matrixHeight 0 the step is 1, so -37 climbs to 0 and the loop still ends.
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
        // Each trail channel is a third of the head's, rounded down: 148, 252, 98 gives 49, 84,
        // 32. At brightness 1 the head's 1, 2, 0 all round to 0, so the trail vanishes before the
        // head does.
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
        // The fields are column, row, speed, brightness and character. The character starts out
        // null, which is not in RainChars, so the check in the loop fails for a drop that was
        // never drawn.
        rain.RainDrops[0] = {0, 0, 1, 50, {}};  // moves on every tick
        rain.RainDrops[1] = {1, 5, 3, 50, {}};  // moves on ticks 0, 3, 6, ...
        rain.RainDrops[2] = {2, 11, 1, 50, {}}; // at matrixHeight + 1: one more row restarts it
        rain.RainDrops[3] = {3, 10, 1, 50, {}}; // reaches matrixHeight + 1 and stays a tick
        // Higher than the grid's 120 pixels, because a drop may stand in row 11, which covers y
        // 132 to 143.
        QImage image(80, 150, QImage::Format_RGB32);
        image.fill(Qt::black);
        QPainter canvas(&image);
        canvas.setFont(RainFont());
        // A fixed seed makes the random speeds, brightnesses and characters the same on every run.
        QRandomGenerator random(42);
        QSet<QChar> drawn;

        // The drop of speed 3 starts in row 5, moves on tick 0 to 6, rests on ticks 1 and 2 and
        // moves again on tick 3.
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
                // Going from row 11 to 12 exceeds matrixHeight + 1, so the drop starts again at
                // row 0 within the same tick, with new speed and brightness but in its old column.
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
        // The longer run gives drop 0 the chance to show all three characters, and holds drop 2 to
        // its column through any further restarts.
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
        // One row higher than the grid: for a head in row 5 the erased row is 33, which needs the
        // pixels 396 to 407.
        QImage image(80, 34 * 12, QImage::Format_RGB32);
        image.fill(grey);
        RainDrop drop{3, row, 1, brightness, {}};
        {
            // The painter lives only in this block, so it has finished with the image before the
            // pixels are read.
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
        // Exact colours also rule out smoothed glyph edges, which would leave shades between the
        // character and its black background.
        QCOMPARE(CountPixels(image, image.rect(),
                             [&](QRgb p) {
                                 return p != background && !IsBlack(p) && p != head && p != trail;
                             }),
                 0);
        // A character's background reaches one advance to the right and one text
        // line down.
        const int textHeight = QFontMetrics(RainFont()).height();
        // Head and trail cell together, widened by one cell to the right and by as much as a text
        // line is higher than a cell. The erased cell can lie elsewhere and is excepted
        // separately.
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
        // Placed before it is shown, so that the window opens on the screen under test.
        box->move(target->geometry().topLeft() + QPoint(100, 100));
        box->show();
        QVERIFY(QTest::qWaitForWindowExposed(box));
        // From here on only the direct calls below advance the rain; a timer tick between reading
        // the image and grabbing the window would make the two differ.
        Child<QTimer>("tmTimer")->stop();
        QTRY_COMPARE(box->devicePixelRatioF(), target->devicePixelRatio());
        const qreal dpr = box->devicePixelRatioF();
        QCOMPARE(box->rainImage().devicePixelRatio(), dpr);
        QCOMPARE(box->rainImage().size(), box->size() * dpr);

        // The timer may already have fired while the window was opening, so ticks are counted from
        // here and not from 0.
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
        // Both pictures must be in device pixels, or the comparison by equal coordinates below
        // would be meaningless.
        QCOMPARE(shown.size(), rain.size());
        for (int y = leftMargin.top(); y <= leftMargin.bottom(); ++y)
            for (int x = leftMargin.left(); x <= leftMargin.right(); ++x)
                QCOMPARE(shown.pixel(x, y) & 0xFFFFFF, rain.pixel(x, y) & 0xFFFFFF);
        // Between the panel's controls the rain runs underneath, unseen.
        auto* panel = Child<QWidget>("Panel1");
        // Panel geometry is in box coordinates but that of its controls is relative to the panel,
        // hence the shift by panel->pos() before they are cut out.
        QRegion gaps(panel->geometry());
        for (QWidget* control : panel->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
            gaps -= control->geometry().translated(panel->pos());
        bool rainUnderGaps = false, gapsShowRain = false;
        for (const QRect& gap : gaps) {
            rainUnderGaps = rainUnderGaps || AnyNonBlack(rain, DeviceRect(gap, dpr));
            gapsShowRain = gapsShowRain || AnyNonBlack(shown, DeviceRect(gap, dpr));
        }
        // Without rain beneath the gaps, the next check would pass even if the panel covered
        // nothing.
        QVERIFY(rainUnderGaps);
        QVERIFY(!gapsShowRain);
    }
};

int main(int argc, char** argv) {
    TestAboutRain test;
    return RunAboutTest(test, argc, argv);
}

#include "test_about_rain.moc"
