#pragma once

namespace larkspan {

// Runs every layout request that is waiting, and the requests that those make in turn,
// now. A widget that is shown posts a layout request to its parent; each pass of the
// event loop handles one level of the window's widget tree, and the tab widget repaints
// itself whole at each request it gets. Called as the window is about to draw its
// first frame, it makes that frame the last one: nothing is laid out and drawn again
// a few passes later.
void SettlePendingLayouts();

} // namespace larkspan
