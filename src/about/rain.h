#pragma once

#include <QChar>
#include <QColor>
#include <QFont>
#include <QString>

#include <array>

class QPainter;
class QRandomGenerator;

namespace larkspan {

// The rain of characters behind the About window's panel: drops fall down the
// columns of a character grid, a bright head with a dimmer trail, and each drop
// erases the cell 40 rows above its head so that the trail fades out.

inline constexpr int kMaxRainDrops = 5000;

struct RainDrop {
    int column = 0;     // grid column, fixed for the drop's life
    int row = 0;        // grid row of the head; may run two rows past the grid
    int speed = 1;      // 1..3: moves one row on every tick whose number is a multiple of it
    int brightness = 0; // 0..99, percent
    QChar character;    // the last character drawn
};

// The drops and the tick counter. The table is filled in place; `count` entries
// are in use.
struct RainState {
    QString RainChars;
    std::array<RainDrop, kMaxRainDrops> RainDrops{};
    int count = 0;
    int RainTick = 0;
};

// The character grid the rain runs on.
struct RainGrid {
    int matrixWidth = 0;  // columns
    int matrixHeight = 0; // rows
    int charWidth = 8;    // cell width in pixels
    int charHeight = 12;  // cell height in pixels
};

// The one rain of the process (only one About window exists at a time).
RainState& Rain();

// The grid for a window of the given outer size: 8 × 12 pixel cells.
RainGrid RainGridFor(int bitmapWidth, int bitmapHeight);

// Adds one drop in the next column (two drops per column once 2 × matrixWidth
// have been added) at a random row, speed and brightness. Does nothing when the
// table is full.
void AddRainDrop(RainState& rain, const RainGrid& grid, QRandomGenerator& random);

// Empties the table and adds 2 × matrixWidth drops.
void ResetRainDrops(RainState& rain, const RainGrid& grid, QRandomGenerator& random);

// The row whose cell a head at `row` erases: 40 rows above it, wrapped round a
// grid of matrixHeight + 1 rows by repeated addition.
int RainEraseRow(int row, int matrixHeight);

// The head colour of a drop of `brightness`, and the colour of its trail.
QColor RainHeadColor(int brightness);
QColor RainTrailColor(int brightness);

// The font the rain draws with: 12 pixels high, without antialiasing, so that a
// character's pixels carry exactly the drop's colour.
QFont RainFont();

// Draws drop `drop` with character `c` on `canvas` (whose font is RainFont()):
// erases the cell 40 rows above the head, draws the trail one row above the head
// (unless the head is in row 0) and the head. Characters replace what stood in
// their place (opaque black background).
void DrawRainDrop(QPainter& canvas, RainDrop& drop, QChar c, const RainGrid& grid);

// One tick: every drop in table order gets a random character of RainChars, is
// drawn, and moves down one row when RainTick is a multiple of its speed; a drop
// past matrixHeight + 1 starts again at row 0 with a new speed and brightness.
// RainTick grows by one afterwards.
void RainTickStep(RainState& rain, const RainGrid& grid, QPainter& canvas,
                  QRandomGenerator& random);

} // namespace larkspan
