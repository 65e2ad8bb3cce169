#include "app/settled_layouts.h"

#include <QCoreApplication>
#include <QEvent>

namespace larkspan {
namespace {

// More than the depth of the window's widget tree: a pass with nothing to do costs
// next to nothing.
constexpr int kLayoutPasses = 16;

} // namespace

void SettlePendingLayouts() {
    // Each pass delivers only the requests posted before it began.
    for (int pass = 0; pass < kLayoutPasses; ++pass)
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
}

} // namespace larkspan
