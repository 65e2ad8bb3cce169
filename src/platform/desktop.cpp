/*
 * Holds the one DesktopServices, created with null pointers on first use.
 */
#include "desktop.h"

namespace larkspan {

DesktopServices& Desktop() {
    static DesktopServices services;
    return services;
}

} // namespace larkspan
