#pragma once

#include "about/rain.h"

#include <QDialog>
#include <QIcon>
#include <QImage>
#include <QString>

class QAction;
class QFrame;
class QLabel;
class QMenu;
class QMouseEvent;
class QPushButton;
class QScreen;
class QTimer;

namespace larkspan {

// What the About window shows about the program; the main window fills it in at
// start-up from the program's version record.
struct AboutInfo {
    QString productName; // ProductName, e.g. "Larkspan"
    QString appVersion;  // AppVersion, "major.minor", e.g. "1.7"
    QIcon appIcon;       // the application's icon; the application's window icon when null
};

// The About window: logo, icon, product name and version, an OK button, an "Info"
// button with a menu of information pages, and a link to the maker's website,
// over a rain of falling characters. A double-click on the icon slides the panel
// away and uncovers a picture; a double-click on the picture brings it back. The
// window can be dragged by its background and most of its contents.
//
// The window deletes itself when it closes: create it with new and show it with
// exec() (modal) or show().
class TAboutBox : public QDialog {
    Q_OBJECT

public:
    TAboutBox(const AboutInfo& info, QWidget* parent = nullptr);
    ~TAboutBox() override;

    // The rain as it stands, and the image the rain draws into (the window's
    // size at the window's device pixel ratio), which the paint event shows.
    const RainState& rain() const { return Rain(); }
    const RainGrid& rainGrid() const { return grid; }
    const QImage& rainImage() const { return outCanvas; }
    int rainBitmapWidth() const { return bitmapWidth; }
    int rainBitmapHeight() const { return bitmapHeight; }

    // Event handlers, one per event of the window and its controls.
    void tmTimerTimer();
    void FormResize();
    void FormAfterMonitorDpiChanged();
    void HighDPIImageYukle();
    void FormMouseDown(QMouseEvent* event);
    void FormMouseMove(QMouseEvent* event);
    void FormMouseUp(QMouseEvent* event);
    void Image1DblClick();
    void TimerEggTimer();
    void ImageEggDblClick();
    void BitBtn1Click();
    void BitBtn2Click();
    void Credits1Click();
    void Howtouninstall1Click();
    void LicensePrivacyPolicy1Click();
    void Label5Click();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void BuildControls();
    void FormCreate();
    void StartRain();
    void SetUpRain();
    void ShowIconPictures();
    void OpenMakerPage(const QString& path);
    void NewOutCanvas();

    AboutInfo info;

    QFrame* Panel1 = nullptr;
    QLabel* Image2 = nullptr;
    QFrame* Bevel1 = nullptr;
    QLabel* Image1 = nullptr;
    QLabel* Label2 = nullptr;
    QPushButton* BitBtn1 = nullptr;
    QPushButton* BitBtn2 = nullptr;
    QLabel* Label5 = nullptr;
    QFrame* PanelEgg = nullptr;
    QLabel* ImageEgg = nullptr;
    QMenu* PopupMenu1 = nullptr;
    QAction* Credits1 = nullptr;
    QAction* Howtouninstall1 = nullptr;
    QAction* LicensePrivacyPolicy1 = nullptr;
    QTimer* tmTimer = nullptr;
    QTimer* TimerEgg = nullptr;

    // The rain draws into this image outside of paint events; painting the
    // window copies it.
    QImage outCanvas;
    RainGrid grid;
    int bitmapWidth = 0;
    int bitmapHeight = 0;

    bool dragging = false;
    int dx = 0;
    int dy = 0;

    bool watchingScreen = false;
    qreal picturesRatio = 0; // the device pixel ratio the pictures were made for
};

} // namespace larkspan
