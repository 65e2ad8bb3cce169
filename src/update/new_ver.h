#pragma once

#include <QPoint>
#include <QRect>
#include <QString>
#include <QWidget>

class QFrame;
class QLabel;
class QMouseEvent;
class QPropertyAnimation;
class QTimer;
class QToolButton;

namespace larkspan {

class DesktopShell;

// The popup's client size and its distance from the screen's top and right edges.
constexpr int kPopupWidth = 320;
constexpr int kPopupHeight = 68;
constexpr int kPopupMargin = 5;

// The popup's top-left corner on a screen of the given geometry: 5 pixels below the
// top edge, its right edge 5 pixels left of the screen's right edge.
QPoint PopupPosition(const QRect& screenGeometry, const QSize& popupSize);

// The address the link opens: the download address when it is an absolute http or
// https address, else "https://" + `makerHost`. The download address comes from the
// network, and the desktop opener would run or open anything else it names.
QString PopupLinkAddress(const QString& downloadAddress, const QString& makerHost);

// The ticks a popup may still live, for the whole process: 11 at start, never reset.
int& PopupCloseCountdown();

// The update popup: a small borderless window at the top right of the primary
// screen that names the new version; its link opens the download page. It shows
// itself without taking the focus from the main window, closes itself when the
// countdown runs out, and can be dragged. Closing only hides it.
class TNewVer : public QWidget {
    Q_OBJECT
public:
    // `mainWindow` owns the popup and gets the focus back when it shows. `shell`
    // null: Desktop().shell. `closeCountdown` null: PopupCloseCountdown().
    TNewVer(QWidget* mainWindow, const QString& productName, const QString& serverVersion,
            const QString& downloadAddress, DesktopShell* shell = nullptr,
            int* closeCountdown = nullptr);

    QFrame* Panel1;
    QLabel* Image1;
    QWidget* Panel2;
    QLabel* Label1;
    QLabel* Label2;
    QWidget* Panel3;
    QToolButton* Button1;
    QTimer* TimerStart;
    QTimer* TimerClose;
    QTimer* TimerLink;

    // Dragging: in progress, and the pointer's screen position at the last step.
    bool dragging = false;
    int dx = 0;
    int dy = 0;

    void TimerStartTimer();
    void TimerCloseTimer();
    void TimerLinkTimer();
    void Label2Click();
    void Button1Click();
    void FormMouseDown(QMouseEvent* event);
    void FormMouseMove(QMouseEvent* event);
    void FormMouseUp(QMouseEvent* event);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void FormCreate();
    QRect CentreRect() const;
    void Animate(const QRect& from, const QRect& to, bool closeWhenDone);

    QWidget* mainWindow_;
    QString productName_;
    QString serverVersion_;
    QString downloadAddress_;
    DesktopShell* shell_;
    int* closeCountdown_;
    QRect placed_;
    QPropertyAnimation* animation_ = nullptr;
};

} // namespace larkspan
