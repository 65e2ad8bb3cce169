/*
 * Builds a fixed-size black dialog in code, fills in its translated texts and pictures, and
 * animates falling characters behind its panels. A timer advances the process-wide rain state and
 * draws it into an off-screen image, which the paint event merely copies. A single event filter on
 * the window and its controls turns mouse events into dragging, double-click actions and link
 * clicks. The controls must exist before the texts, pictures and rain are set up, because those
 * steps use the control pointers unchecked. Pictures and image are made again when the window
 * moves to another screen.
 */
#include "about/about_box.h"

#include "about/about_pictures.h"
#include "about/popup_below_button.h"
#include "lang/language.h"
#include "platform/build_settings.h"
#include "platform/desktop.h"
#include "platform/message_display.h"
#include "platform/shipped_files.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QRandomGenerator>
#include <QScreen>
#include <QTimer>
#include <QWindow>

namespace larkspan {
namespace {

constexpr int kClientWidth = 446;
constexpr int kClientHeight = 374;
constexpr int kRainInterval = 50; // ms
constexpr int kEggInterval = 5;   // ms
// Panel1 starts at x = 48 and the window is 446 wide, so it takes 80 steps to reach 448 and stop,
// about 0.4 s at 5 ms a step.
constexpr int kEggStep = 5;       // pixels per egg tick

QFont TahomaPoints(int points) {
    return QFont(QStringLiteral("Tahoma"), points);
}

// A black panel: Qt draws a child widget see-through unless it fills its own
// background, and the rain must show only around the panels.
void MakeBlackPanel(QWidget* panel) {
    QPalette palette = panel->palette();
    palette.setColor(QPalette::Window, Qt::black);
    panel->setPalette(palette);
    panel->setAutoFillBackground(true);
}

} // namespace

// Only plain initialisation happens here; work that needs the native window, such as watching for
// screen changes, waits for showEvent.
TAboutBox::TAboutBox(const AboutInfo& aboutInfo, QWidget* parent)
    : QDialog(parent), info(aboutInfo) {
    InitAboutPictures();
    // Every close() therefore ends in deletion. Qt defers it to the event loop, so a handler that
    // calls close() can still return through this object.
    setAttribute(Qt::WA_DeleteOnClose);
    BuildControls();
    FormCreate();
}

TAboutBox::~TAboutBox() = default;

void TAboutBox::BuildControls() {
    setObjectName(QStringLiteral("AboutBox"));
    // CustomizeWindowHint switches off the default title bar buttons, so only the title and the
    // close button named here are asked for.
    setWindowFlags(Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint);
    setFixedSize(kClientWidth, kClientHeight);
    setFont(TahomaPoints(8));
    // The rain image covers the whole window; nothing needs clearing first.
    setAttribute(Qt::WA_OpaquePaintEvent);

    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, Qt::black);
    palette.setColor(QPalette::WindowText, Qt::white);
    palette.setColor(QPalette::Button, QColor(0x20, 0x20, 0x20));
    palette.setColor(QPalette::ButtonText, Qt::white);
    // Child widgets inherit this palette and the font above, which is why the labels get white
    // text without setting it themselves.
    setPalette(palette);

    // The egg panel lies beneath the information panel: created first.
    PanelEgg = new QFrame(this);
    PanelEgg->setObjectName(QStringLiteral("PanelEgg"));
    PanelEgg->setFrameShape(QFrame::NoFrame);
    // Only the size is set here; FormCreate centres the panel.
    PanelEgg->resize(324, 220);
    MakeBlackPanel(PanelEgg);
    PanelEgg->hide();

    ImageEgg = new QLabel(PanelEgg);
    ImageEgg->setObjectName(QStringLiteral("ImageEgg"));
    // The picture leaves a strip of 2 pixels free on the left and right; those strips belong to
    // PanelEgg, whose mouse events are swallowed.
    ImageEgg->setGeometry(2, 0, PanelEgg->width() - 4, PanelEgg->height());
    ImageEgg->setScaledContents(true);

    Panel1 = new QFrame(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setFrameShape(QFrame::NoFrame);
    // This rectangle spans x 48 to 398 and y 42 to 333, so it fully covers the egg panel, which
    // sits at (61, 77) and measures 324 by 220. The x value equals the centred position that
    // ImageEggDblClick restores: (446 - 350) / 2 = 48.
    Panel1->setGeometry(48, 42, 350, 291);
    MakeBlackPanel(Panel1);

    Image2 = new QLabel(Panel1);
    Image2->setObjectName(QStringLiteral("Image2"));
    Image2->setGeometry(3, 3, 344, 105);
    Image2->setScaledContents(true);

    Bevel1 = new QFrame(Panel1);
    Bevel1->setObjectName(QStringLiteral("Bevel1"));
    Bevel1->setFrameStyle(QFrame::Box | QFrame::Sunken);
    // One pixel larger on each side than the 32 by 32 icon at (13, 123), so the frame shows around
    // it.
    Bevel1->setGeometry(12, 122, 34, 34);

    Image1 = new QLabel(Panel1);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setGeometry(13, 123, 32, 32);
    Image1->setAlignment(Qt::AlignCenter);

    Label2 = new QLabel(Panel1);
    Label2->setObjectName(QStringLiteral("Label2"));
    Label2->setGeometry(54, 122, 290, 40);
    Label2->setFont(TahomaPoints(12));
    // Plain text keeps any markup characters in the product name from being interpreted.
    Label2->setTextFormat(Qt::PlainText);
    Label2->setWordWrap(true);

    BitBtn1 = new QPushButton(Panel1);
    BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
    BitBtn1->setGeometry(45, 200, 122, 33);
    BitBtn1->setFont(TahomaPoints(12));
    BitBtn1->setDefault(true);

    BitBtn2 = new QPushButton(Panel1);
    BitBtn2->setObjectName(QStringLiteral("BitBtn2"));
    BitBtn2->setGeometry(183, 200, 122, 33);
    BitBtn2->setFont(TahomaPoints(12));
    // Right to left puts the arrow picture at the button's right.
    BitBtn2->setLayoutDirection(Qt::RightToLeft);
    BitBtn2->setIconSize(QSize(16, 16));

    Label5 = new QLabel(Panel1);
    Label5->setObjectName(QStringLiteral("Label5"));
    Label5->setGeometry(0, Panel1->height() - 22, Panel1->width(), 16);
    Label5->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
    Label5->setTextFormat(Qt::PlainText);
    QFont linkFont(QStringLiteral("MS Sans Serif"), 8);
    linkFont.setUnderline(true);
    Label5->setFont(linkFont);
    QPalette linkPalette = Label5->palette();
    linkPalette.setColor(QPalette::WindowText, QColor(0x00, 0xFF, 0x00));
    Label5->setPalette(linkPalette);
    Label5->setCursor(Qt::PointingHandCursor);

    // The menu and its actions belong to the window and are deleted with it. Their captions stay
    // empty until FormCreate sets them.
    PopupMenu1 = new QMenu(this);
    PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
    Credits1 = PopupMenu1->addAction(QString());
    Credits1->setObjectName(QStringLiteral("Credits1"));
    Howtouninstall1 = PopupMenu1->addAction(QString());
    Howtouninstall1->setObjectName(QStringLiteral("Howtouninstall1"));
    LicensePrivacyPolicy1 = PopupMenu1->addAction(QString());
    LicensePrivacyPolicy1->setObjectName(QStringLiteral("LicensePrivacyPolicy1"));

    // This timer gets its interval when StartRain starts it; TimerEgg gets its interval here but
    // runs only after a double-click on the icon.
    tmTimer = new QTimer(this);
    tmTimer->setObjectName(QStringLiteral("tmTimer"));
    TimerEgg = new QTimer(this);
    TimerEgg->setObjectName(QStringLiteral("TimerEgg"));
    TimerEgg->setInterval(kEggInterval);

    connect(tmTimer, &QTimer::timeout, this, &TAboutBox::tmTimerTimer);
    connect(TimerEgg, &QTimer::timeout, this, &TAboutBox::TimerEggTimer);
    connect(BitBtn1, &QPushButton::clicked, this, &TAboutBox::BitBtn1Click);
    connect(BitBtn2, &QPushButton::clicked, this, &TAboutBox::BitBtn2Click);
    connect(Credits1, &QAction::triggered, this, &TAboutBox::Credits1Click);
    connect(Howtouninstall1, &QAction::triggered, this, &TAboutBox::Howtouninstall1Click);
    connect(LicensePrivacyPolicy1, &QAction::triggered, this,
            &TAboutBox::LicensePrivacyPolicy1Click);

    // Dragging by the window and these controls; double-clicks on the icon and
    // the egg picture; Escape on the buttons; the link's click. The egg panel's
    // margins swallow the mouse so that they do not drag the window.
    for (QWidget* w : {static_cast<QWidget*>(this), static_cast<QWidget*>(Panel1),
                       static_cast<QWidget*>(Image1), static_cast<QWidget*>(Image2),
                       static_cast<QWidget*>(Label2), static_cast<QWidget*>(ImageEgg),
                       static_cast<QWidget*>(PanelEgg), static_cast<QWidget*>(Label5),
                       static_cast<QWidget*>(BitBtn1), static_cast<QWidget*>(BitBtn2)})
        w->installEventFilter(this);

    // Centred on the screen.
    QScreen* screen = parent() ? parentWidget()->screen() : QGuiApplication::primaryScreen();
    // An available area of 1920 by 1040 has its centre at (959, 519) and this window's is (222,
    // 186), so it moves to (737, 333). rect() leaves out the title bar, which is not counted in
    // the centring.
    if (screen)
        move(screen->availableGeometry().center() - rect().center());
}

// Runs once, at the end of construction. The rain characters are set before the timer starts,
// since a tick with an empty set draws only blanks.
void TAboutBox::FormCreate() {
    Rain().RainChars = QStringLiteral("zor");
    StartRain();

    // The name is inserted after translation, so a translation can place %s wherever its grammar
    // needs it.
    setWindowTitle(
        TranslateText(QStringLiteral("About %s")).replace(QStringLiteral("%s"), info.productName));

    Label2->setText(info.productName + QLatin1Char(' ') + info.appVersion);

    BitBtn1->setText(TranslateText(QStringLiteral("OK")));
    BitBtn2->setText(TranslateText(QStringLiteral("Info")));
    Credits1->setText(TranslateText(QStringLiteral("Acknowledgements...")));
    Howtouninstall1->setText(TranslateText(QStringLiteral("How to uninstall...")));
    LicensePrivacyPolicy1->setText(TranslateText(QStringLiteral("License...")));

    const QString host = MakerHost();
    Label5->setText(host);
    Label5->setToolTip(QStringLiteral("https://") + host + QLatin1Char('/'));

    ShowIconPictures();
    HighDPIImageYukle();

    // Gives (446 - 324) / 2 = 61 and (374 - 220) / 2 = 77.
    PanelEgg->move((width() - PanelEgg->width()) / 2, (height() - PanelEgg->height()) / 2);
}

// ---- the rain ----

void TAboutBox::StartRain() {
    // The rain state outlives the window, so the counter left by an earlier About window has to be
    // cleared.
    Rain().RainTick = 0;
    // The grid keeps the window's outer size of this moment, even after a resize.
    bitmapWidth = frameGeometry().width();
    bitmapHeight = frameGeometry().height();
    // Needs the two sizes just stored, because the grid is computed from them and not from the
    // current window size.
    SetUpRain();
    tmTimer->start(kRainInterval);
}

// Replaces the image with a black one holding device pixels: 446 by 374 at ratio 1.5 becomes 669
// by 561. Setting the ratio on the image lets painters go on using logical coordinates. Whatever
// was drawn before is lost unless the caller keeps a copy.
void TAboutBox::NewOutCanvas() {
    const qreal dpr = devicePixelRatioF();
    QImage canvas(size() * dpr, QImage::Format_RGB32);
    canvas.setDevicePixelRatio(dpr);
    canvas.fill(Qt::black);
    outCanvas = std::move(canvas);
}

// Restarts the drops on an empty image but leaves RainTick and the stored bitmap size as they are.
void TAboutBox::SetUpRain() {
    NewOutCanvas();
    grid = RainGridFor(bitmapWidth, bitmapHeight);
    ResetRainDrops(Rain(), grid, *QRandomGenerator::global());
}

void TAboutBox::tmTimerTimer() {
    {
        // The inner block ends the painter before anything else touches outCanvas; an image should
        // not be replaced or read for painting while a painter is active on it.
        QPainter canvas(&outCanvas);
        canvas.setFont(RainFont());
        RainTickStep(Rain(), grid, canvas, *QRandomGenerator::global());
    }
    // Only the margins show the rain; the panels cover the rest.
    QRegion margins(rect());
    if (Panel1->isVisible())
        margins -= Panel1->geometry();
    if (PanelEgg->isVisible())
        margins -= PanelEgg->geometry();
    // This only schedules a repaint. Once Panel1 has slid out, its geometry lies outside the
    // window and subtracting it removes nothing.
    update(margins);
}

// Draws the whole image; Qt clips it to the region that was asked for, so a rain tick repaints
// only the margins.
void TAboutBox::paintEvent(QPaintEvent* /*event*/) {
    QPainter painter(this);
    painter.drawImage(QPoint(0, 0), outCanvas);
}

void TAboutBox::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    FormResize();
}

void TAboutBox::FormResize() {
    // Qt holds back the resize event of a hidden widget until it is shown, so tmTimer exists by
    // the time this runs. As the image is already there then, the first show seeds the rain
    // afresh.
    if (tmTimer->isActive() || !outCanvas.isNull())
        SetUpRain();
}

// ---- pictures ----

void TAboutBox::HighDPIImageYukle() {
    const qreal dpr = devicePixelRatioF();
    // Remembered so that showEvent can tell whether the pictures fit the screen the window really
    // opened on.
    picturesRatio = dpr;
    Image2->clear();
    // A picture that cannot be rendered comes back as a null pixmap, which leaves the label empty.
    Image2->setPixmap(RenderPicture(QString::fromLatin1(kLogoPicture), Image2->size(), dpr));
    ImageEgg->clear();
    ImageEgg->setPixmap(RenderPicture(QString::fromLatin1(kEggPicture), ImageEgg->size(), dpr));
}

void TAboutBox::ShowIconPictures() {
    const qreal dpr = devicePixelRatioF();
    // Falls back from the supplied icon to the application's window icon; if both are null, the
    // label gets an empty pixmap.
    const QIcon icon = info.appIcon.isNull() ? QApplication::windowIcon() : info.appIcon;
    Image1->setPixmap(icon.isNull() ? QPixmap() : icon.pixmap(Image1->size(), dpr));
    BitBtn2->setIcon(
        QIcon(RenderPicture(QString::fromLatin1(kArrowPicture), BitBtn2->iconSize(), dpr)));
}

void TAboutBox::FormAfterMonitorDpiChanged() {
    HighDPIImageYukle();
    ShowIconPictures();
    // Keep the rain drawn so far, at the new screen's resolution.
    const QImage old = outCanvas;
    // The copy above shares its pixels with outCanvas, and assigning a new image here leaves that
    // copy untouched. Drops and grid need no change, because they are measured in logical pixels.
    NewOutCanvas();
    QPainter painter(&outCanvas);
    painter.drawImage(QPoint(0, 0), old);
    painter.end();
    update();
}

void TAboutBox::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // The native window handle is needed for the signal, and the flag keeps later shows from
    // connecting a second time, which would run the handler twice per change.
    if (!watchingScreen && windowHandle()) {
        watchingScreen = true;
        connect(windowHandle(), &QWindow::screenChanged, this,
                &TAboutBox::FormAfterMonitorDpiChanged);
        // The window may open on a screen of another resolution than the one its
        // pictures were made for.
        if (!qFuzzyCompare(picturesRatio, devicePixelRatioF()) ||
            !qFuzzyCompare(outCanvas.devicePixelRatio(), devicePixelRatioF()))
            FormAfterMonitorDpiChanged();
    }
}

// ---- mouse and keys ----

bool TAboutBox::eventFilter(QObject* watched, QEvent* event) {
    // Returning true stops an event here; returning false lets the widget handle it normally.
    const auto type = event->type();
    if (watched == BitBtn1 || watched == BitBtn2) {
        if (type == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
            close(); // BitBtn1KeyDown, BitBtn2KeyDown
            return true;
        }
        // Everything else goes to the buttons untouched, so they click as usual and never start a
        // drag.
        return false;
    }
    const bool mouse = type == QEvent::MouseButtonPress || type == QEvent::MouseMove ||
                       type == QEvent::MouseButtonRelease || type == QEvent::MouseButtonDblClick;
    if (!mouse)
        return QDialog::eventFilter(watched, event);
    auto* mouseEvent = static_cast<QMouseEvent*>(event);

    if (watched == Label5) {
        // The link acts on release, and only inside the label, so sliding off it before letting go
        // cancels the click.
        if (type == QEvent::MouseButtonRelease && mouseEvent->button() == Qt::LeftButton &&
            Label5->rect().contains(mouseEvent->position().toPoint()))
            Label5Click();
        // Presses and moves on the link are swallowed too, so it cannot be used to drag the
        // window.
        return true;
    }
    if (watched == PanelEgg)
        return true;

    switch (type) {
    case QEvent::MouseButtonPress:
        FormMouseDown(mouseEvent);
        break;
    case QEvent::MouseMove:
        FormMouseMove(mouseEvent);
        break;
    case QEvent::MouseButtonRelease:
        FormMouseUp(mouseEvent);
        break;
    // Qt sends press, release, double-click, release, with the double-click taking the place of
    // the second press.
    case QEvent::MouseButtonDblClick:
        if (watched == Image1)
            Image1DblClick();
        else if (watched == ImageEgg)
            ImageEggDblClick();
        // The second press of a double-click starts a drag like the first.
        FormMouseDown(mouseEvent);
        break;
    default:
        break;
    }
    // Consumed, since an ignored mouse event would travel on to the parent widgets, which have
    // this same filter, and be handled again.
    return true;
}

void TAboutBox::FormMouseDown(QMouseEvent* event) {
    if (event->button() == Qt::RightButton)
        return;
    // Global coordinates are needed because positions relative to a widget shift as the window
    // moves under the pointer.
    const QPoint p = event->globalPosition().toPoint();
    dx = p.x();
    dy = p.y();
    dragging = true;
}

void TAboutBox::FormMouseMove(QMouseEvent* event) {
    if (!dragging)
        return;
    const QPoint p = event->globalPosition().toPoint();
    // Moves by the distance since the last event: from (500, 300) to (510, 296) shifts the window
    // 10 right and 4 up. Storing the new point afterwards keeps each step from being added twice.
    move(x() + p.x() - dx, y() + p.y() - dy);
    dx = p.x();
    dy = p.y();
}

void TAboutBox::FormMouseUp(QMouseEvent* /*event*/) {
    // Releasing any button ends the drag, not just the one that began it.
    dragging = false;
}

// ---- the egg ----

void TAboutBox::Image1DblClick() {
    if (TimerEgg->isActive())
        return;
    // The panel appears beneath Panel1, so nothing is seen of it until the slide uncovers it.
    PanelEgg->show();
    TimerEgg->start();
}

void TAboutBox::TimerEggTimer() {
    // Leaves Panel1 parked just past the right edge, still formally visible, until
    // ImageEggDblClick brings it back.
    Panel1->move(Panel1->x() + kEggStep, Panel1->y());
    if (width() < Panel1->x())
        TimerEgg->stop();
}

void TAboutBox::ImageEggDblClick() {
    // Ignored during the slide; otherwise the running timer would push Panel1 away again after it
    // had been put back.
    if (TimerEgg->isActive())
        return;
    PanelEgg->hide();
    Panel1->move((width() - Panel1->width()) / 2, Panel1->y());
}

// ---- buttons, menu and link ----

void TAboutBox::BitBtn1Click() {
    close();
}

void TAboutBox::BitBtn2Click() {
    // Returns only after the menu has closed, and a chosen action may have closed this window by
    // then, so no member should be used after this call.
    PopupBelowButton(BitBtn2, PopupMenu1);
}

void TAboutBox::OpenMakerPage(const QString& path) {
    // Without a desktop shell the click does nothing. The path must begin with a slash, as it is
    // joined directly to the host.
    if (DesktopShell* shell = Desktop().shell)
        shell->OpenUrl(QStringLiteral("https://") + MakerHost() + path);
}

void TAboutBox::Credits1Click() {
    OpenMakerPage(QStringLiteral("/blog/credits-and-acknowledgements/"));
}

void TAboutBox::Howtouninstall1Click() {
    OpenMakerPage(QStringLiteral("/blog/how-to-uninstall-zorvane-software/"));
}

void TAboutBox::Label5Click() {
    OpenMakerPage(QStringLiteral("/"));
}

void TAboutBox::LicensePrivacyPolicy1Click() {
    const QString path = ShippedFilePath(QStringLiteral("license.txt"));
    // A directory of that name does not count and leads to the error message below.
    if (QFileInfo(path).isFile()) {
        const QString nativePath = QDir::toNativeSeparators(path);
        if (DesktopShell* shell = Desktop().shell) {
#ifdef Q_OS_WIN
            shell->StartProgram(QStringLiteral("notepad.exe"), {nativePath});
#else
            shell->OpenFile(nativePath);
#endif
        }
        // The message is only for a missing file; when the file exists but there is no shell,
        // nothing happens.
        return;
    }
    if (MessageDisplay* messages = Desktop().messages)
        messages->ShowMessage(TranslateText(QStringLiteral("File not found!")),
                              TranslateText(QStringLiteral("License")),
                              MessageDisplay::Icon::Error);
}

} // namespace larkspan
