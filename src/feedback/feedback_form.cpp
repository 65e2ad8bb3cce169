/*
 * Shows a modal dialog in which the user picks like or dislike, writes a text and may add an
 * e-mail address, and posts it all to the maker's service. The constructor first builds the
 * controls and then fills in their translated texts. Clicks on the two choices and special keys
 * come in through eventFilter, which hands them to the handlers. Which choice is selected is not
 * stored anywhere but read from the panels' background colour. While a post is under way,
 * `sending` blocks a second send and keeps the window from closing.
 */
#include "feedback/feedback_form.h"

#include "feedback/limited_text_edit.h"

#include "lang/language.h"
#include "platform/desktop.h"
#include "platform/message_display.h"
#include "platform/widgets/box_text.h"
#include "platform/widgets/general_error.h"
#include "platform/widgets/message_box.h"
#include "replicate/http_transport.h"
#include "replicate/text_tools.h"
#include "update/maker_service.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScopeGuard>
#include <QScreen>
#include <QSvgRenderer>
#include <QVBoxLayout>

#include <algorithm>
#include <exception>

// Q_INIT_RESOURCE must be used outside of any namespace.
static void InitFeedbackResource() {
    // Registers the pictures explicitly, which Qt needs when a resource is linked in from a static
    // library.
    Q_INIT_RESOURCE(feedback);
}

namespace larkspan {
namespace {

constexpr int kClientWidth = 525;
constexpr int kClientHeight = 326;
constexpr int kMargin = 3;
constexpr int kPictureSize = 32;
constexpr int kButtonPictureSize = 24;
constexpr int kButtonPictureLeft = 5;
// The least width of the e-mail label; FormCreate widens it for longer texts.
constexpr int kEmailLabelWidth = 107;

QFont Tahoma(int points, bool bold = false) {
    QFont font(QStringLiteral("Tahoma"), points);
    font.setBold(bold);
    return font;
}

// An SVG picture of ours at `logicalSize`, sharp at the device pixel ratio `dpr`.
QPixmap RenderSvg(const QString& resource, int logicalSize, qreal dpr) {
    // Draws at device pixels and then marks the pixmap with the ratio. At 1.5 a picture of 32
    // becomes 48 pixels wide and still takes 32 in the layout.
    QSvgRenderer renderer(resource);
    const int pixels = qRound(logicalSize * dpr);
    QImage image(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
    // A new QImage has undefined content. Clearing it also means that an SVG that cannot be loaded
    // gives an empty picture, not noise.
    image.fill(Qt::transparent);
    if (renderer.isValid()) {
        QPainter painter(&image);
        renderer.render(&painter);
    }
    QPixmap pixmap = QPixmap::fromImage(image);
    // Without the ratio the 48 pixels of the example would count as 48 logical units.
    pixmap.setDevicePixelRatio(dpr);
    return pixmap;
}

// A strip of fixed height without a frame; its width is left to the layout it is put in.
QFrame* NewBand(const char* name, int height, QWidget* parent) {
    auto* band = new QFrame(parent);
    band->setObjectName(QLatin1String(name));
    band->setFrameShape(QFrame::NoFrame);
    band->setFixedHeight(height);
    return band;
}

QLabel* NewLabel(const char* name, const QFont& font, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setObjectName(QLatin1String(name));
    label->setFont(font);
    // Keeps Qt from guessing the format, so a text with angle brackets is shown as it is and not
    // read as markup.
    label->setTextFormat(Qt::PlainText);
    return label;
}

} // namespace

// The form has to be created with new, since closing it deletes it.
TFeedbackForm::TFeedbackForm(const FeedbackInfo& feedbackInfo, HttpTransport& httpTransport,
                             QWidget* parent)
    : QDialog(parent), info(feedbackInfo), transport(httpTransport) {
    // The comma expression runs the registration once, when the first form is made; later forms
    // find the static already set.
    static const bool resourcesReady = (InitFeedbackResource(), true);
    Q_UNUSED(resourcesReady);
    // Created anew for each opening and destroyed when it closes.
    setAttribute(Qt::WA_DeleteOnClose);
    // This order is fixed: FormCreate writes into labels and buttons that BuildControls makes.
    BuildControls();
    FormCreate();
}

TFeedbackForm::~TFeedbackForm() = default;

QLabel* TFeedbackForm::NewChoicePanel(const char* name, QWidget* parent) {
    // A label is a frame with a centred caption: the panel's edge, colours and text.
    QLabel* panel = NewLabel(name, Tahoma(12), parent);
    panel->setAlignment(Qt::AlignCenter);
    panel->setFrameShape(QFrame::Panel);
    panel->setLineWidth(1);
    // A label does not paint its own background by default, and the background is what shows the
    // selection.
    panel->setAutoFillBackground(true);
    panel->setCursor(Qt::PointingHandCursor);
    // QLabel has no click signal, so presses are picked up in eventFilter.
    panel->installEventFilter(this);
    // Needs `buttonFace`, which BuildControls therefore sets before it makes the panels.
    SetSelected(panel, false);
    return panel;
}

void TFeedbackForm::BuildControls() {
    setObjectName(QStringLiteral("FeedbackForm"));
    // With CustomizeWindowHint the title bar has just what is listed: a title and a close button.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint);
    setFixedSize(kClientWidth, kClientHeight);
    setFont(Tahoma(8));
    setModal(true);
    // The colour that means "not selected". IsSelected compares against this stored value, so it
    // must not change while panels painted with it exist.
    buttonFace = palette().color(QPalette::Active, QPalette::Button);
    const qreal dpr = screen() ? screen()->devicePixelRatio() : 1.0;

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // The band of the two choices.
    Panel3 = NewBand("Panel3", 46, this);
    auto* choices = new QHBoxLayout(Panel3);
    choices->setContentsMargins(kMargin, kMargin, kMargin, kMargin);
    choices->setSpacing(2 * kMargin);
    Panel4 = NewChoicePanel("Panel4", Panel3);
    Panel5 = NewChoicePanel("Panel5", Panel3);
    // Panel4 takes the rest: 525 less two margins of 3, a gap of 6 and these 256 leaves 257, so
    // the two choices look equally wide.
    Panel5->setFixedWidth(256);
    choices->addWidget(Panel4, 1);
    choices->addWidget(Panel5);

    // Centres the picture in the panel: the band of 46 less two margins leaves 40, and (40 - 32) /
    // 2 is 4.
    const int pictureTop = (46 - 2 * kMargin - kPictureSize) / 2;
    Image1 = new QLabel(Panel4);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setGeometry(kMargin, pictureTop, kPictureSize, kPictureSize);
    Image1->setScaledContents(true);
    Image1->setPixmap(RenderSvg(QStringLiteral(":/feedback/like.svg"), kPictureSize, dpr));
    // The picture covers part of the panel and gets the presses made there, so it needs the filter
    // as well as the panel.
    Image1->installEventFilter(this);

    Image2 = new QLabel(Panel5);
    Image2->setObjectName(QStringLiteral("Image2"));
    Image2->setGeometry(kMargin, pictureTop, kPictureSize, kPictureSize);
    Image2->setScaledContents(true);
    Image2->setPixmap(RenderSvg(QStringLiteral(":/feedback/dislike.svg"), kPictureSize, dpr));
    Image2->installEventFilter(this);
    column->addWidget(Panel3);

    Label1 = NewLabel("Label1", Tahoma(12), this);
    Label1->setContentsMargins(2 * kMargin, kMargin, 2 * kMargin, 0);
    column->addWidget(Label1);
    Label2 = NewLabel("Label2", Tahoma(10, true), this);
    Label2->setContentsMargins(2 * kMargin, kMargin, 2 * kMargin, 0);
    column->addWidget(Label2);

    Memo1 = new LimitedPlainTextEdit(kFeedbackTextMaxChars, this);
    Memo1->setObjectName(QStringLiteral("Memo1"));
    Memo1->setFont(Tahoma(10));
    Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // Tab moves on to the e-mail field instead of putting a tab into the text.
    Memo1->setTabChangesFocus(true);
    Memo1->installEventFilter(this);
    auto* memoBox = new QVBoxLayout;
    memoBox->setContentsMargins(kMargin, kMargin, kMargin, kMargin);
    memoBox->addWidget(Memo1);
    // The only stretching part of the column: the text box gets the height that the bands and
    // labels leave.
    column->addLayout(memoBox, 1);

    // The e-mail line.
    Panel1 = NewBand("Panel1", 30, this);
    auto* emailLine = new QHBoxLayout(Panel1);
    emailLine->setContentsMargins(0, kMargin, kMargin, kMargin);
    emailLine->setSpacing(0);
    Label3 = NewLabel("Label3", Tahoma(10), Panel1);
    Label3->setFixedWidth(kEmailLabelWidth);
    Label3->setAlignment(Qt::AlignCenter);
    Edit1 = new QLineEdit(Panel1);
    Edit1->setObjectName(QStringLiteral("Edit1"));
    Edit1->setFont(Tahoma(10));
    Edit1->setMaxLength(kEmailMaxChars);
    Edit1->installEventFilter(this);
    emailLine->addWidget(Label3);
    emailLine->addWidget(Edit1, 1);
    column->addWidget(Panel1);

    // The send button. Not a default button of the dialog: Enter in the e-mail field
    // must not send.
    Panel2 = NewBand("Panel2", 39, this);
    auto* buttonLine = new QHBoxLayout(Panel2);
    buttonLine->setContentsMargins(kMargin, kMargin, kMargin, kMargin);
    buttonLine->addStretch(1);
    BitBtn1 = new QPushButton(Panel2);
    BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
    BitBtn1->setFixedSize(172, 33);
    BitBtn1->setFont(Tahoma(12));
    // Push buttons in a QDialog are auto-default unless told otherwise, so clearing the default
    // flag alone would not be enough.
    BitBtn1->setAutoDefault(false);
    BitBtn1->setDefault(false);
    BitBtn1->installEventFilter(this);
    // The picture sits 5 pixels from the button's left edge, apart from the caption.
    auto* buttonPicture = new QLabel(BitBtn1);
    buttonPicture->setObjectName(QStringLiteral("BitBtn1Picture"));
    // The top is (33 - 24) / 2, which integer division makes 4.
    buttonPicture->setGeometry(kButtonPictureLeft, (33 - kButtonPictureSize) / 2,
                               kButtonPictureSize, kButtonPictureSize);
    buttonPicture->setScaledContents(true);
    // Presses on the picture go through to the button under it.
    buttonPicture->setAttribute(Qt::WA_TransparentForMouseEvents);
    buttonPicture->setPixmap(
        RenderSvg(QStringLiteral(":/feedback/feedback.svg"), kButtonPictureSize, dpr));
    buttonLine->addWidget(BitBtn1);
    column->addWidget(Panel2);

    connect(BitBtn1, &QPushButton::clicked, this,
            [this] { RunGuarded(this, [this] { BitBtn1Click(); }); });

    // Tab goes from the text to the e-mail field and then to the button.
    setTabOrder(Memo1, Edit1);
    setTabOrder(Edit1, BitBtn1);
    Memo1->setFocus();

    // Centred on the screen.
    if (QScreen* s = parentWidget() ? parentWidget()->screen() : QGuiApplication::primaryScreen())
        move(s->availableGeometry().center() - rect().center());
}

// Sets the texts in the user's language. The captions of the two choices are read back by
// BitBtn1Click, so they are part of what is sent and not just decoration.
void TFeedbackForm::FormCreate() {
    setWindowTitle(info.productName + QLatin1Char(' ') + TranslateText(QStringLiteral("feedback")));
    Label1->setText(TranslateText(QStringLiteral("We would really appreciate your feedback.")));
    Label2->setText(TranslateText(QStringLiteral("What did you like or dislike?")));
    Label3->setText(TranslateText(QStringLiteral("Include my e-mail:")));
    // 107 pixels, or wider when the text needs it (a longer translation, a wider
    // substitute for the font).
    Label3->setFixedWidth(std::max(
        kEmailLabelWidth, Label3->fontMetrics().horizontalAdvance(Label3->text()) + 2 * kMargin));
    BitBtn1->setText(TranslateText(QStringLiteral("Send")));
    Panel4->setText(TranslateText(QString::fromLatin1(kLikeText)));
    Panel5->setText(TranslateText(QString::fromLatin1(kDislikeText)));
}

// Anything other than the plain button colour counts as selected, so only SetSelected may change a
// panel's background.
bool TFeedbackForm::IsSelected(const QWidget* panel) const {
    return panel->palette().color(QPalette::Window) != buttonFace;
}

// The colours come from the form's palette, because the panel's own has been altered by earlier
// calls. The unselected background must be exactly `buttonFace`, or IsSelected would report the
// panel as selected.
void TFeedbackForm::SetSelected(QLabel* panel, bool selected) {
    const QPalette& colours = palette();
    QPalette look = panel->palette();
    look.setColor(QPalette::Window,
                  selected ? colours.color(QPalette::Active, QPalette::Highlight) : buttonFace);
    look.setColor(QPalette::WindowText,
                  colours.color(QPalette::Active,
                                selected ? QPalette::HighlightedText : QPalette::WindowText));
    panel->setPalette(look);
    panel->setFrameShadow(selected ? QFrame::Sunken : QFrame::Raised);
}

// Keeps at most one choice selected. Pressing the selected one clears it and leaves none; pressing
// the other one selects it and clears the first. Buttons other than the left do nothing.
void TFeedbackForm::ChoiceMouseDown(Qt::MouseButton button, QLabel* clicked, QLabel* other) {
    if (button != Qt::LeftButton)
        return;
    if (IsSelected(clicked)) {
        SetSelected(clicked, false);
        return;
    }
    if (clicked->palette().color(QPalette::Window) == buttonFace)
        SetSelected(clicked, true);
    if (IsSelected(other))
        SetSelected(other, false);
}

void TFeedbackForm::Image1MouseDown(Qt::MouseButton button) {
    ChoiceMouseDown(button, Panel4, Panel5);
}

void TFeedbackForm::Image2MouseDown(Qt::MouseButton button) {
    ChoiceMouseDown(button, Panel5, Panel4);
}

// Uses the desktop's message display when one is set, and otherwise a message box that belongs to
// this form.
void TFeedbackForm::ShowMessage(const QString& text, const QString& caption, bool error) {
    const auto icon = error ? MessageDisplay::Icon::Error : MessageDisplay::Icon::Information;
    if (MessageDisplay* messages = Desktop().messages) {
        messages->ShowMessage(text, caption, icon);
        return;
    }
    MessageBoxDisplay(this).ShowMessage(text, caption, icon);
}

// Checks the input, posts it and reports the outcome. Each failed check puts the focus on the
// field concerned and leaves everything entered as it was.
void TFeedbackForm::BitBtn1Click() {
    // Events are still handled while the answer is awaited, so a second click can arrive before
    // the first has finished.
    if (sending)
        return;

    // The service always gets the English words, with the user's language after them.
    const QString likeLabel = ChoiceLabel(QString::fromLatin1(kLikeText), Panel4->text());
    const QString dislikeLabel = ChoiceLabel(QString::fromLatin1(kDislikeText), Panel5->text());
    // Trimmed before the test below, so a text of nothing but blanks counts as empty.
    const QString body = TrimText(BoxText(Memo1));
    QString choiceLabel;
    if (IsSelected(Panel4))
        choiceLabel = likeLabel;
    else if (IsSelected(Panel5))
        choiceLabel = dislikeLabel;
    const QString feedback = FeedbackText(choiceLabel, body);

    if (body.isEmpty()) {
        // A choice alone is never sent.
        Memo1->setFocus();
        if (SystemSound* sound = Desktop().sound)
            sound->Play();
        else
            QApplication::beep();
        return;
    }

    const QString email = TrimText(Edit1->text());
    // The address is optional: an empty one passes, and only one that was entered is checked.
    if (!email.isEmpty() && !IsValidEmailAddress(email)) {
        Edit1->setFocus();
        ShowMessage(TranslateText(QStringLiteral("Invalid e-mail address!")),
                    TranslateText(QStringLiteral("Failure")), true);
        return;
    }

    bool received = false;
    // The form can be destroyed while the post waits. This pointer then becomes null, whereas
    // `this` would dangle.
    const QPointer<TFeedbackForm> alive(this);
    {
        // The block ends before any message is shown, so by then the cursor is back and `sending`
        // is false. Were it still true, closeEvent would refuse the close() after a success.
        sending = true;
        QGuiApplication::setOverrideCursor(QCursor(Qt::BusyCursor));
        // Runs on every way out, exceptions included. The cursor belongs to the whole application
        // and is restored even when the form is gone; the flag is a member and may be touched only
        // while the form lives.
        const auto done = qScopeGuard([&alive] {
            QGuiApplication::restoreOverrideCursor();
            if (alive)
                alive->sending = false;
        });
        // Any failure on the way counts as not received; the attempts' own failures
        // are of no interest here.
        try {
            const MakerPostResult result =
                MakerPost(QString::fromLatin1(kFeedbackPath), FeedbackFields(info, feedback, email),
                          kFeedbackTimeoutMs, transport);
            // Only an answer that is exactly "OK", apart from surrounding blanks, counts as
            // received. The first half guards the dereference when there was no answer.
            received = result.answer && TrimText(*result.answer) == QLatin1String("OK");
        } catch (const std::exception&) {
            received = false;
        }
    }
    // From here on members are used again, which is allowed only if the form outlived the wait.
    if (!alive)
        return;

    if (received) {
        // Shown before close(), since the fallback message box has this form as its parent.
        ShowMessage(TranslateText(QStringLiteral("Your feedback is received.")) +
                        QStringLiteral("\r\r") + TranslateText(QStringLiteral("Thank you!")),
                    TranslateText(QStringLiteral("Success")), false);
        close();
        return;
    }
    // The window stays open with everything entered, so that the user can try again.
    ShowMessage(TranslateText(
                    QStringLiteral("Something went wrong. Your feedback could not be delivered.")) +
                    QStringLiteral("\r\r") +
                    TranslateText(QStringLiteral("Please try again later.")),
                TranslateText(QStringLiteral("Failure")), true);
}

// True tells eventFilter that the key is used up, false lets the text box handle it as usual.
bool TFeedbackForm::Memo1KeyDown(QKeyEvent* event) {
    if (event->key() != Qt::Key_Escape)
        return false;
    // Goes through closeEvent, so Escape during a send is swallowed and the window stays.
    close();
    return true;
}

bool TFeedbackForm::BitBtn1KeyDown(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        close();
        return true;
    }
    // A focused button takes Enter, as it takes Space.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
        event->modifiers() == Qt::NoModifier) {
        // click() emits the same signal as the mouse does, so the key takes the same way through
        // RunGuarded.
        BitBtn1->click();
        return true;
    }
    return false;
}

bool TFeedbackForm::Edit1KeyPress(QKeyEvent* event) {
    if (event->key() != Qt::Key_Escape)
        return false;
    close();
    return true; // the field does not get the key
}

// Returning true ends the event here; false or the base class lets the watched widget have it.
bool TFeedbackForm::eventFilter(QObject* watched, QEvent* event) {
    // Qt sends a double-click event in place of the second of two quick presses. Without it that
    // press would be lost, and with it two quick clicks select a choice and clear it again.
    if (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick) {
        const Qt::MouseButton button = static_cast<QMouseEvent*>(event)->button();
        if (watched == Panel4 || watched == Image1) {
            Image1MouseDown(button);
            return true; // the picture's press does not reach its panel as well
        }
        if (watched == Panel5 || watched == Image2) {
            Image2MouseDown(button);
            return true;
        }
    } else if (event->type() == QEvent::KeyPress) {
        // The cast is valid because the event type has just been tested.
        auto* key = static_cast<QKeyEvent*>(event);
        if (watched == Memo1)
            return Memo1KeyDown(key);
        if (watched == BitBtn1)
            return BitBtn1KeyDown(key);
        if (watched == Edit1)
            return Edit1KeyPress(key);
    }
    return QDialog::eventFilter(watched, event);
}

void TFeedbackForm::closeEvent(QCloseEvent* event) {
    // The send waits for its answer in a local event loop; the window stays until then.
    if (sending) {
        // An accepted close would delete the form while BitBtn1Click is still waiting in it.
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

} // namespace larkspan
