#pragma once

#include <QImage>
#include <QWidget>

class QLabel;
class QPushButton;
class QScrollArea;

namespace larkspan {

// Draws a picture at a scale, as large as the scaled picture.
class PictureCanvas : public QWidget {
public:
    explicit PictureCanvas(QWidget* parent);

    void SetPicture(const QImage& picture);
    void SetScale(double scale);
    const QImage& Picture() const { return picture_; }
    double Scale() const { return scale_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QImage picture_;
    double scale_ = 1.0;
};

// A result picture in a window of its own, to look at: fitted to the window when it
// opens (enlarged or reduced, its proportions kept) and while the window's size
// changes, until the user zooms. Zoom In and Zoom Out (the buttons, Ctrl and the wheel,
// Ctrl and + or -) scale it in steps of a quarter; Fit to Window and Actual Size go back.
class PictureWindow : public QWidget {
    Q_OBJECT
public:
    explicit PictureWindow(QWidget* parent);

    // Shows `picture`, fitted to the window.
    void SetPicture(const QImage& picture);

    void ZoomIn();
    void ZoomOut();
    void FitToWindow();
    void ShowActualSize();

    double Scale() const;
    // True while the picture follows the window's size.
    bool IsFitted() const { return fitted_; }

    QScrollArea* scrollArea = nullptr;
    PictureCanvas* canvas = nullptr;
    QPushButton* zoomInButton = nullptr;
    QPushButton* zoomOutButton = nullptr;
    QPushButton* fitButton = nullptr;
    QPushButton* actualSizeButton = nullptr;
    QLabel* scaleLabel = nullptr;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* BuildButtons();
    // The scale at which the whole picture fills the scroll area's viewport.
    double FittingScale() const;
    // Scales the picture, keeping the point under `anchor` (viewport coordinates) still.
    void SetScale(double scale, QPoint anchor);
    void ShowScale();

    bool fitted_ = true;
};

} // namespace larkspan
