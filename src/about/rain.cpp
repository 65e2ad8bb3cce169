/*
 * Keeps one table of falling drops for the whole process and draws them cell by cell. RainGridFor
 * turns a pixel size into cells, ResetRainDrops seeds the table for that grid, and each
 * RainTickStep draws every drop before moving it. The same grid must be used for seeding and
 * ticking, since columns are fixed at seeding.
 */
#include "rain.h"

#include <QFont>
#include <QFontMetrics>
#include <QPainter>
#include <QRandomGenerator>

namespace larkspan {
namespace {

// A random integer from 0 to `highest`, each value equally likely.
int RandomUpTo(QRandomGenerator& random, int highest) {
    return static_cast<int>(random.bounded(highest + 1));
}

// The colour of a drop at `level` (0..252): green with a little red and blue.
QColor RainColor(int level) {
    return QColor(level * 150 / 255, level, level * 100 / 255);
}

int HeadLevel(int brightness) {
    // The highest brightness, 99, gives 252, which RainColor turns into (148, 252, 98).
    return brightness * 255 / 100;
}

void DrawCharacter(QPainter& canvas, int x, int y, QChar c, const QColor& colour) {
    const QFontMetrics metrics(canvas.font());
    const QString text(c);
    canvas.fillRect(QRect(x, y, metrics.horizontalAdvance(text), metrics.height()), Qt::black);
    canvas.setPen(colour);
    // drawText places the baseline, so the ascent is added to make y the top of the cell.
    canvas.drawText(QPoint(x, y + metrics.ascent()), text);
}

} // namespace

RainState& Rain() {
    static RainState rain;
    return rain;
}

RainGrid RainGridFor(int bitmapWidth, int bitmapHeight) {
    RainGrid grid;
    grid.matrixWidth = bitmapWidth / grid.charWidth;
    grid.matrixHeight = bitmapHeight / grid.charHeight;
    return grid;
}

void AddRainDrop(RainState& rain, const RainGrid& grid, QRandomGenerator& random) {
    // The size test also keeps the modulo below from dividing by zero.
    if (rain.count >= kMaxRainDrops || grid.matrixWidth <= 0 || grid.matrixHeight <= 0)
        return;
    RainDrop& drop = rain.RainDrops[static_cast<std::size_t>(rain.count)];
    drop.column = rain.count % grid.matrixWidth;
    drop.row = RandomUpTo(random, grid.matrixHeight - 1);
    drop.speed = 1 + RandomUpTo(random, 2);
    drop.brightness = RandomUpTo(random, 99);
    drop.character = QChar();
    ++rain.count;
}

void ResetRainDrops(RainState& rain, const RainGrid& grid, QRandomGenerator& random) {
    rain.count = 0;
    for (int i = 0; i < 2 * grid.matrixWidth; ++i)
        AddRainDrop(rain, grid, random);
}

int RainEraseRow(int row, int matrixHeight) {
    int e = row - 40;
    // With row 5 and matrixHeight 31, -35 becomes -3 and then 29. matrixHeight must not be
    // negative, or the loop would never end.
    while (e < 0)
        e += matrixHeight + 1;
    return e;
}

QColor RainHeadColor(int brightness) {
    return RainColor(HeadLevel(brightness));
}

QColor RainTrailColor(int brightness) {
    // A third of the head's level: 252 becomes 84.
    return RainColor(HeadLevel(brightness) / 3);
}

QFont RainFont() {
    QFont font(QStringLiteral("Tahoma"));
    font.setPixelSize(12);
    font.setStyleStrategy(QFont::NoAntialias);
    return font;
}

void DrawRainDrop(QPainter& canvas, RainDrop& drop, QChar c, const RainGrid& grid) {
    drop.character = c;
    const int x = drop.column * grid.charWidth;

    const int e = RainEraseRow(drop.row, grid.matrixHeight);
    canvas.fillRect(QRect(x, e * grid.charHeight, grid.charWidth, grid.charHeight), Qt::black);

    if (drop.row > 0)
        DrawCharacter(canvas, x, (drop.row - 1) * grid.charHeight, c,
                      RainTrailColor(drop.brightness));
    DrawCharacter(canvas, x, drop.row * grid.charHeight, c, RainHeadColor(drop.brightness));
}

void RainTickStep(RainState& rain, const RainGrid& grid, QPainter& canvas,
                  QRandomGenerator& random) {
    for (int i = 0; i < rain.count; ++i) {
        RainDrop& drop = rain.RainDrops[static_cast<std::size_t>(i)];
        const QChar c = rain.RainChars.isEmpty()
                            ? QChar(QLatin1Char(' '))
                            : rain.RainChars.at(RandomUpTo(random, rain.RainChars.size() - 1));
        DrawRainDrop(canvas, drop, c, grid);
        // A drop of speed 3 moves on ticks 0, 3 and 6, so a higher speed value falls more slowly.
        if (rain.RainTick % drop.speed == 0) {
            ++drop.row;
            // Rows 31 and 32 of a 31-row grid lie below it, yet the drop still erases cells from
            // there.
            if (drop.row > grid.matrixHeight + 1) {
                drop.row = 0;
                drop.speed = 1 + RandomUpTo(random, 2);
                drop.brightness = RandomUpTo(random, 99);
            }
        }
    }
    ++rain.RainTick;
}

} // namespace larkspan
