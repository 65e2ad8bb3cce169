#pragma once

#include <QProxyStyle>

namespace larkspan {

// The desktop's style, except that the standard icons it reads from picture files are
// read when first drawn instead of when asked for. Reading the first such file makes
// Qt load every image-format plugin it has (and their libraries), to ask each whether
// it reads the file; the menu bar asks for the icon of its overflow button when it is
// made, although that button only shows in a window too narrow for the menus. The
// icons look exactly as the style's own.
class DeferredIconStyle : public QProxyStyle {
public:
    QIcon standardIcon(StandardPixmap which, const QStyleOption* option = nullptr,
                       const QWidget* widget = nullptr) const override;
};

} // namespace larkspan
