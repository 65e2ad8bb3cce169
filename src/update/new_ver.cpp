/*
 * Shows a small frameless window near the top right corner of the primary screen that names a
 * newer version and opens a download address when its link is clicked. The constructor builds a
 * fixed pixel layout, fills it through FormCreate and then starts three timers: one shows and
 * grows the window once, one counts down to closing, and one recolours the link under the pointer.
 * Mouse events of the child widgets pass through eventFilter, which turns them into a link click,
 * swallows them or feeds the drag handlers. The link, the close button and the countdown end in
 * closeEvent, which stops the timers.
 */
#include "update/new_ver.h"

#include "lang/language.h"
#include "platform/build_settings.h"
#include "platform/desktop.h"
#include "platform/web_address.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCursor>
#include <QFrame>
#include <QGuiApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPropertyAnimation>
#include <QScreen>
#include <QStyle>
#include <QTimer>
#include <QToolButton>
#include <QUrl>
#include <QWindow>

#include <exception>

namespace larkspan {
namespace {

constexpr int kAnimationMs = 100;
constexpr int kImageSize = 60;
constexpr int kImageMargin = 4;
constexpr int kCloseColumnWidth = 22;
constexpr int kLabelMargin = 3;

bool OnWayland() {
    return QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
}

} // namespace

QPoint PopupPosition(const QRect& screenGeometry, const QSize& popupSize) {
    // The screen's own origin is added, so a primary screen that does not start at 0,0 works too.
    // On a 1920 pixel wide screen at 0,0 the 320 pixel popup lands at x = 1920 - 320 - 5 = 1595
    // and y = 5.
    return {screenGeometry.x() + screenGeometry.width() - popupSize.width() - kPopupMargin,
            screenGeometry.y() + kPopupMargin};
}

QString PopupLinkAddress(const QString& downloadAddress, const QString& makerHost) {
    // Strict parsing keeps QUrl from repairing a malformed address, and FullyEncoded gives the
    // opener plain ASCII with other characters encoded.
    if (IsWebAddress(downloadAddress))
        return QUrl(downloadAddress, QUrl::StrictMode).toString(QUrl::FullyEncoded);
    return QStringLiteral("https://") + makerHost;
}

int& PopupCloseCountdown() {
    // With TimerClose ticking once a second, 11 ticks let a popup live for about 11 seconds. A
    // popup made later with the same counter gets only the ticks that are left.
    static int ticks = 11;
    return ticks;
}

TNewVer::TNewVer(QWidget* mainWindow, const QString& productName, const QString& serverVersion,
                 const QString& downloadAddress, DesktopShell* shell, int* closeCountdown)
    : QWidget(mainWindow, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                              Qt::WindowDoesNotAcceptFocus),
      mainWindow_(mainWindow), productName_(productName), serverVersion_(serverVersion),
      downloadAddress_(downloadAddress), shell_(shell),
      closeCountdown_(closeCountdown ? closeCountdown : &PopupCloseCountdown()) {
    setObjectName(QStringLiteral("TNewVer"));
    // Works together with the no-focus window flag and focus policy: show() must not take the
    // keyboard away from what the user is typing.
    setAttribute(Qt::WA_ShowWithoutActivating);
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::ArrowCursor);
    setFont(QFont(QStringLiteral("Tahoma"), 8));
    resize(kPopupWidth, kPopupHeight);

    // Fixed pixel layout: the window is a fixed 320 x 68, and the grow and shrink
    // animations resize it freely while its controls stay where they are.
    Panel1 = new QFrame(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setFrameStyle(QFrame::Panel | QFrame::Raised);
    Panel1->setLineWidth(1);
    Panel1->setGeometry(0, 0, kPopupWidth, kPopupHeight);

    Image1 = new QLabel(Panel1);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setAlignment(Qt::AlignCenter);
    Image1->setGeometry(kImageMargin, kImageMargin, kImageSize, kImageSize);

    // With a frame of 1 pixel the close column starts at 320 - 1 - 22 = 297, the middle panel at 4
    // + 60 + 4 = 68, and the inner height is 68 - 2 = 66. The middle panel gets the 297 - 68 = 229
    // pixels between them.
    const int border = Panel1->frameWidth();
    const int columnX = kPopupWidth - border - kCloseColumnWidth;
    const int middleX = kImageMargin + kImageSize + kImageMargin;
    const int innerHeight = kPopupHeight - 2 * border;

    Panel3 = new QWidget(Panel1);
    Panel3->setObjectName(QStringLiteral("Panel3"));
    Panel3->setGeometry(columnX, border, kCloseColumnWidth, innerHeight);

    Button1 = new QToolButton(Panel3);
    Button1->setObjectName(QStringLiteral("Button1"));
    Button1->setGeometry(0, 0, kCloseColumnWidth, kCloseColumnWidth);
    Button1->setIcon(style()->standardIcon(QStyle::SP_TitleBarCloseButton));
    Button1->setIconSize(QSize(12, 12));
    Button1->setAutoRaise(true);
    Button1->setFocusPolicy(Qt::NoFocus);
    Button1->setCursor(Qt::PointingHandCursor);

    Panel2 = new QWidget(Panel1);
    Panel2->setObjectName(QStringLiteral("Panel2"));
    Panel2->setGeometry(middleX, border, columnX - middleX, innerHeight);

    QFont titleFont(QStringLiteral("Tahoma"), 10);
    titleFont.setBold(true);
    Label1 = new QLabel(Panel2);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setFont(titleFont);
    Label1->setTextFormat(Qt::PlainText);
    Label1->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    // The title's height depends on the font actually found, so the link takes whatever is left. A
    // title of 16 pixels puts the link at 3 + 16 + 3 = 22 and leaves it 44 rows.
    const int titleHeight = QFontMetrics(titleFont).height();
    Label1->setGeometry(kLabelMargin, kLabelMargin, Panel2->width() - 2 * kLabelMargin,
                        titleHeight);

    QFont linkFont(QStringLiteral("Tahoma"), 10);
    linkFont.setUnderline(true);
    Label2 = new QLabel(Panel2);
    Label2->setObjectName(QStringLiteral("Label2"));
    Label2->setFont(linkFont);
    Label2->setTextFormat(Qt::PlainText);
    Label2->setAlignment(Qt::AlignCenter);
    Label2->setWordWrap(true);
    Label2->setAutoFillBackground(false);
    Label2->setCursor(Qt::PointingHandCursor);
    const int linkTop = kLabelMargin + titleHeight + kLabelMargin;
    Label2->setGeometry(0, linkTop, Panel2->width(), innerHeight - linkTop);

    connect(Button1, &QToolButton::clicked, this, &TNewVer::Button1Click);

    // Dragging works on the background and on the parts that do nothing else; the
    // middle panel, the link and the close button keep their presses to themselves.
    for (QObject* part :
         {static_cast<QObject*>(this), static_cast<QObject*>(Panel1), static_cast<QObject*>(Image1),
          static_cast<QObject*>(Label1), static_cast<QObject*>(Panel3),
          static_cast<QObject*>(Panel2), static_cast<QObject*>(Label2)})
        part->installEventFilter(this);

    TimerStart = new QTimer(this);
    TimerStart->setObjectName(QStringLiteral("TimerStart"));
    // The short interval defers the first show to the event loop, so the constructor returns with
    // the popup still hidden.
    TimerStart->setInterval(1);
    connect(TimerStart, &QTimer::timeout, this, &TNewVer::TimerStartTimer);
    TimerClose = new QTimer(this);
    TimerClose->setObjectName(QStringLiteral("TimerClose"));
    TimerClose->setInterval(1000);
    connect(TimerClose, &QTimer::timeout, this, &TNewVer::TimerCloseTimer);
    TimerLink = new QTimer(this);
    TimerLink->setObjectName(QStringLiteral("TimerLink"));
    TimerLink->setInterval(100);
    connect(TimerLink, &QTimer::timeout, this, &TNewVer::TimerLinkTimer);

    // Must run before the timers start: TimerStartTimer animates towards placed_, which is set
    // here.
    FormCreate();

    TimerStart->start();
    TimerClose->start();
    TimerLink->start();
}

void TNewVer::FormCreate() {
    const QIcon icon = QApplication::windowIcon();
    if (!icon.isNull())
        Image1->setPixmap(icon.pixmap(QSize(kImageSize, kImageSize)));

    // Used only when there is no primary screen to ask.
    QRect screen(0, 0, 1024, 768);
    if (const QScreen* primary = QGuiApplication::primaryScreen())
        screen = primary->geometry();
    // Kept apart from geometry() because the opening animation changes the latter while it needs
    // the full rectangle as its goal.
    placed_ = QRect(PopupPosition(screen, size()), size());
    setGeometry(placed_);

    Label1->setText(TranslateText(QStringLiteral("UPDATE AVAILABLE")));
    Label2->setText(TranslateText(QStringLiteral("Click to download")) + QLatin1Char(' ') +
                    productName_ + QLatin1Char(' ') + serverVersion_);
}

QRect TNewVer::CentreRect() const {
    // A 2 x 2 seed around the middle of the current geometry, so a popup that was dragged shrinks
    // where it is now. For the rectangle 1595,5 of 320 x 68 the seed sits at 1754,38.
    QRect centre(0, 0, 2, 2);
    centre.moveCenter(geometry().center());
    return centre;
}

void TNewVer::Animate(const QRect& from, const QRect& to, bool closeWhenDone) {
    // Only one animation may drive the geometry at a time. Stopping one midway does not emit
    // finished, so a replaced closing animation does not close the window. A finished animation is
    // kept, not deleted, which keeps animation_ valid for later state checks.
    if (animation_) {
        animation_->stop();
        animation_->deleteLater();
    }
    animation_ = new QPropertyAnimation(this, "geometry", this);
    animation_->setDuration(kAnimationMs);
    animation_->setStartValue(from);
    animation_->setEndValue(to);
    if (closeWhenDone)
        connect(animation_, &QPropertyAnimation::finished, this, &QWidget::close);
    animation_->start();
}

void TNewVer::TimerStartTimer() {
    TimerStart->stop();
    // Read while the geometry is still the full one, then applied before show(), so the popup does
    // not flash at full size before it grows.
    const QRect from = CentreRect();
    setGeometry(from);
    show();
    Animate(from, placed_, false);
    // Some platforms activate every window that is shown, whatever it asks for.
    if (mainWindow_ && mainWindow_->isVisible())
        mainWindow_->activateWindow();
}

void TNewVer::TimerCloseTimer() {
    // Starting from 11, ten ticks only count and the eleventh reaches 0 and starts the shrinking,
    // whose end closes the window. A hidden popup has nothing to animate and is closed directly.
    --*closeCountdown_;
    if (*closeCountdown_ > 0)
        return;
    TimerClose->stop();
    if (isVisible())
        Animate(geometry(), CentreRect(), true);
    else
        close();
}

void TNewVer::TimerLinkTimer() {
    // The pointer is polled every 100 ms instead of relying on enter and leave events.
    const bool over = Label2->rect().contains(Label2->mapFromGlobal(QCursor::pos()));
    const QColor colour = over ? QApplication::palette("QMenu").color(QPalette::Highlight)
                               : QApplication::palette(this).color(QPalette::WindowText);
    // Skips the palette change, and the repaint it causes, on ticks where the colour is already
    // right.
    if (Label2->palette().color(QPalette::WindowText) == colour)
        return;
    QPalette palette = Label2->palette();
    palette.setColor(QPalette::WindowText, colour);
    Label2->setPalette(palette);
}

void TNewVer::Label2Click() {
    // Without a shell of its own the popup asks for the desktop's at the time of the click, not at
    // construction.
    DesktopShell* shell = shell_ ? shell_ : Desktop().shell;
    try {
        if (shell)
            shell->OpenUrl(PopupLinkAddress(downloadAddress_, MakerHost()));
    } catch (const std::exception&) {
        // Nothing is reported; the popup closes all the same.
    }
    close();
}

void TNewVer::Button1Click() {
    close();
}

void TNewVer::FormMouseDown(QMouseEvent* event) {
    if (event->button() == Qt::RightButton)
        return;
    // A running animation would overwrite the dragged position with its next frame, so it is
    // jumped to its end first.
    if (animation_ && animation_->state() == QAbstractAnimation::Running)
        animation_->setCurrentTime(animation_->duration());
    if (OnWayland()) {
        // Windows cannot place themselves there; the compositor moves the popup.
        if (QWindow* window = windowHandle())
            window->startSystemMove();
        return;
    }
    dragging = true;
    const QPoint global = event->globalPosition().toPoint();
    dx = global.x();
    dy = global.y();
}

void TNewVer::FormMouseMove(QMouseEvent* event) {
    if (!dragging)
        return;
    // Screen coordinates are used because the window moves under the pointer. Each event moves it
    // by the distance since the previous one: from 1700,20 to 1690,30 shifts it by -10,+10, and
    // that point becomes the new reference.
    const QPoint global = event->globalPosition().toPoint();
    move(pos() + QPoint(global.x() - dx, global.y() - dy));
    dx = global.x();
    dy = global.y();
}

void TNewVer::FormMouseUp(QMouseEvent*) {
    dragging = false;
}

bool TNewVer::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    if (type != QEvent::MouseButtonPress && type != QEvent::MouseButtonRelease &&
        type != QEvent::MouseMove && type != QEvent::MouseButtonDblClick)
        return QWidget::eventFilter(watched, event);
    auto* mouse = static_cast<QMouseEvent*>(event);
    if (watched == Label2) {
        // Qt sends the release to the widget that took the press even when the pointer has left
        // it, so the position is checked: pressing the link and letting go elsewhere does not open
        // it.
        if (type == QEvent::MouseButtonRelease && mouse->button() == Qt::LeftButton &&
            Label2->rect().contains(mouse->position().toPoint()))
            Label2Click();
        return true;
    }
    if (watched == Panel2)
        return true;
    switch (type) {
    case QEvent::MouseButtonPress:
    // Qt delivers a double-click in place of the second press, so it has to start a drag as well.
    case QEvent::MouseButtonDblClick:
        FormMouseDown(mouse);
        break;
    case QEvent::MouseMove:
        FormMouseMove(mouse);
        break;
    default:
        FormMouseUp(mouse);
        break;
    }
    // Consuming the event also keeps it from travelling up to the parent widget, where this filter
    // would handle it again.
    return true;
}

void TNewVer::closeEvent(QCloseEvent* event) {
    // Closing only hides the popup; it is not shown again in this run.
    if (animation_)
        animation_->stop();
    // If the popup is closed before its first tick, a running TimerStart would still show it
    // afterwards.
    TimerStart->stop();
    TimerClose->stop();
    TimerLink->stop();
    dragging = false;
    event->accept();
}

} // namespace larkspan
