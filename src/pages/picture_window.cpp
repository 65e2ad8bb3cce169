/*
 * Shows a picture in its own window, fitted or zoomed. The canvas resizes itself to the scaled
 * picture and the scroll area moves it about, so the canvas holds the one current scale. Buttons,
 * shortcuts and the wheel with Ctrl lead to one of two paths: fitting, which follows the
 * viewport's size, or a free scale, which ends the fitting and keeps one point of the picture
 * still. Both finish by refreshing the percentage and the zoom buttons.
 */
#include "pages/picture_window.h"

#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QPaintEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace larkspan {
namespace {

constexpr double kZoomStep = 1.25;
// The limits of free zooming, shown by the label as 2 % and 3200 %.
constexpr double kSmallestScale = 1.0 / 64;
constexpr double kLargestScale = 32.0;

} // namespace

PictureCanvas::PictureCanvas(QWidget* parent) : QWidget(parent) {
    setAccessibleName(QStringLiteral("Picture"));
}

void PictureCanvas::SetPicture(const QImage& picture) {
    picture_ = picture;
    // The widget's size depends on picture and scale together, so the old scale is applied again
    // to the new picture.
    SetScale(scale_);
}

void PictureCanvas::SetScale(double scale) {
    scale_ = scale;
    const QSizeF size = QSizeF(picture_.size()) * scale_;
    // At least one pixel each way: a picture of 100 × 1 at 1/64 becomes 2 × 1 instead of 2 × 0.
    resize(std::max(1, int(std::lround(size.width()))),
           std::max(1, int(std::lround(size.height()))));
    // Needed even though resize repaints, because a new picture of the same size leaves the
    // widget's size unchanged.
    update();
}

void PictureCanvas::paintEvent(QPaintEvent* event) {
    if (picture_.isNull())
        return;
    // Only the exposed part is scaled: a picture zoomed far in is many times the screen.
    const QRectF target = QRectF(event->rect()).intersected(QRectF(rect()));
    // Back from widget to picture pixels: at scale 4, an exposed part at (400, 200) of 80 × 40
    // comes from (100, 50), 20 × 10.
    const QRectF source(target.x() / scale_, target.y() / scale_, target.width() / scale_,
                        target.height() / scale_);
    QPainter painter(this);
    // Smoothing is for reduced pictures; enlarged ones keep their pixels sharp.
    painter.setRenderHint(QPainter::SmoothPixmapTransform, scale_ < 1.0);
    painter.drawImage(target, picture_, source);
}

PictureWindow::PictureWindow(QWidget* parent) : QWidget(parent, Qt::Window) {
    setWindowTitle(QStringLiteral("Picture"));
    setAccessibleName(QStringLiteral("Picture window"));
    scrollArea = new QScrollArea(this);
    scrollArea->setAccessibleName(QStringLiteral("Picture area"));
    scrollArea->setAlignment(Qt::AlignCenter);
    // The canvas sets its own size from the scale; a resizable widget would be stretched to the
    // viewport instead.
    scrollArea->setWidgetResizable(false);
    canvas = new PictureCanvas(scrollArea);
    scrollArea->setWidget(canvas);
    // Resize and wheel events go to the viewport, so they are caught there before the scroll area
    // acts on them.
    scrollArea->viewport()->installEventFilter(this);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(scrollArea, 1);
    column->addWidget(BuildButtons());

    const auto addShortcut = [this](const QKeySequence& keys, void (PictureWindow::*action)()) {
        connect(new QShortcut(keys, this), &QShortcut::activated, this, action);
    };
    addShortcut(QKeySequence::ZoomIn, &PictureWindow::ZoomIn);
    // Lets the + key zoom in without Shift on keyboards where it shares a key with =.
    addShortcut(QKeySequence(Qt::CTRL | Qt::Key_Equal), &PictureWindow::ZoomIn);
    addShortcut(QKeySequence::ZoomOut, &PictureWindow::ZoomOut);
    addShortcut(QKeySequence(Qt::CTRL | Qt::Key_0), &PictureWindow::FitToWindow);
    connect(new QShortcut(QKeySequence(Qt::Key_Escape), this), &QShortcut::activated, this,
            &QWidget::close);
    resize(800, 600);
}

QWidget* PictureWindow::BuildButtons() {
    auto* bar = new QWidget(this);
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(4, 4, 4, 4);
    const auto addButton = [&](const QString& text, void (PictureWindow::*action)()) {
        auto* button = new QPushButton(text, bar);
        button->setAccessibleName(text);
        connect(button, &QPushButton::clicked, this, action);
        row->addWidget(button);
        return button;
    };
    zoomOutButton = addButton(QStringLiteral("Zoom Out"), &PictureWindow::ZoomOut);
    zoomInButton = addButton(QStringLiteral("Zoom In"), &PictureWindow::ZoomIn);
    fitButton = addButton(QStringLiteral("Fit to Window"), &PictureWindow::FitToWindow);
    actualSizeButton = addButton(QStringLiteral("Actual Size"), &PictureWindow::ShowActualSize);
    scaleLabel = new QLabel(bar);
    scaleLabel->setTextFormat(Qt::PlainText);
    scaleLabel->setAccessibleName(QStringLiteral("Zoom"));
    row->addWidget(scaleLabel);
    row->addStretch(1);
    return bar;
}

void PictureWindow::SetPicture(const QImage& picture) {
    canvas->SetPicture(picture);
    setWindowTitle(QStringLiteral("Picture (%1 × %2)").arg(picture.width()).arg(picture.height()));
    FitToWindow();
}

double PictureWindow::Scale() const {
    return canvas->Scale();
}

double PictureWindow::FittingScale() const {
    const QSize picture = canvas->Picture().size();
    // Avoids a division by zero while there is no picture.
    if (picture.isEmpty())
        return 1.0;
    const QSize room = scrollArea->viewport()->size();
    // The tighter side decides: 1600 × 900 in a viewport of 800 × 600 gives min(0.5, 0.67) = 0.5.
    return std::min(double(room.width()) / picture.width(),
                    double(room.height()) / picture.height());
}

void PictureWindow::ZoomIn() {
    SetScale(Scale() * kZoomStep, scrollArea->viewport()->rect().center());
}

void PictureWindow::ZoomOut() {
    SetScale(Scale() / kZoomStep, scrollArea->viewport()->rect().center());
}

void PictureWindow::FitToWindow() {
    // No scroll bars while fitted: the picture fits the viewport they would shrink.
    scrollArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scrollArea->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Measured after the bars are off, when the viewport has its full size. The upper limit is not
    // applied here, so a tiny picture may be fitted beyond it.
    canvas->SetScale(std::max(FittingScale(), kSmallestScale));
    fitted_ = true;
    ShowScale();
}

void PictureWindow::ShowActualSize() {
    SetScale(1.0, scrollArea->viewport()->rect().center());
}

void PictureWindow::SetScale(double scale, QPoint anchor) {
    scale = std::clamp(scale, kSmallestScale, kLargestScale);
    // Cleared before the bars may return: they can resize the viewport, and eventFilter would then
    // fit the picture again.
    fitted_ = false;
    scrollArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scrollArea->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // The picture's point under the anchor, in the picture's own pixels.
    const QPointF onPicture = QPointF(canvas->mapFrom(scrollArea->viewport(), anchor)) / Scale();
    canvas->SetScale(scale);
    // From scale 2 to 2.5 with the anchor at (400, 300) and the bars at (600, 200), the point is
    // (500, 250), so the bars move to (850, 325). The bars themselves cut off values outside their
    // range.
    const QPointF moved = onPicture * scale - QPointF(anchor);
    scrollArea->horizontalScrollBar()->setValue(int(std::lround(moved.x())));
    scrollArea->verticalScrollBar()->setValue(int(std::lround(moved.y())));
    ShowScale();
}

void PictureWindow::ShowScale() {
    scaleLabel->setText(QStringLiteral("%1 %").arg(std::lround(Scale() * 100)));
    zoomInButton->setEnabled(Scale() < kLargestScale);
    zoomOutButton->setEnabled(Scale() > kSmallestScale);
}

bool PictureWindow::eventFilter(QObject* watched, QEvent* event) {
    if (watched == scrollArea->viewport()) {
        if (event->type() == QEvent::Resize && fitted_)
            FitToWindow();
        if (event->type() == QEvent::Wheel) {
            auto* wheel = static_cast<QWheelEvent*>(event);
            if (wheel->modifiers() & Qt::ControlModifier) {
                // One wheel notch is 120 units; finer devices send less, so -60 is half a step and
                // multiplies the scale by about 0.89.
                const double steps = wheel->angleDelta().y() / 120.0;
                SetScale(Scale() * std::pow(kZoomStep, steps), wheel->position().toPoint());
                // Consumed, so that the scroll area does not scroll as well.
                return true;
            }
        }
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace larkspan
