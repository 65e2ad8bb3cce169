#pragma once

class QScrollBar;

namespace larkspan {

// Has the vertical scroll bar `bar` drawn in horizontal bands of a few dozen pixel rows,
// each clipped to its band, instead of in one piece; it looks the same.
//
// The raster painter hands a fill of more than about a hundred rows to the threads of
// the global thread pool in pieces and waits for them. The scroll bar of a text that
// grows many times a second is redrawn whole each time its range changes, and on a busy
// machine each of those hand-overs can keep the window's thread waiting for a free core
// for milliseconds, dozens of times a second. Drawn in bands, every fill stays on the
// window's thread.
void DrawScrollBarInBands(QScrollBar* bar);

} // namespace larkspan
