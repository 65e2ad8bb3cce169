#pragma once

#include <QPixmap>
#include <QSize>
#include <QString>

namespace larkspan {

// Renders the vector picture `resource` (an SVG) at `logicalSize` for a device
// pixel ratio `dpr`: the pixmap holds logicalSize × dpr device pixels and carries
// the ratio, so it is shown at its logical size and sharp on any screen.
// Gives a null pixmap when the picture cannot be read.
QPixmap RenderPicture(const QString& resource, QSize logicalSize, qreal dpr);

// The About window's pictures.
inline constexpr const char* kLogoPicture = ":/about/zorvane-logo-big-ai-black.svg";
inline constexpr const char* kEggPicture = ":/about/cat.svg";
inline constexpr const char* kArrowPicture = ":/about/arrow.svg";

// Registers the About window's pictures with the resource system (needed once,
// because the library is linked statically).
void InitAboutPictures();

} // namespace larkspan
