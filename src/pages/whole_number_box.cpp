/*
 * A line edit with two arrows that holds a whole number without forcing its range on each
 * keystroke. Typed text and setText() are left as they are, while SetValue() clamps; the arrows,
 * the Up and Down keys and the range rule all go through it. An event filter on the line edit
 * turns leaving the box into focusLost and then the range rule, so a directly connected listener
 * can repair the text first.
 */
#include "pages/whole_number_box.h"

#include <QEvent>
#include <QFocusEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QToolButton>
#include <QVBoxLayout>

namespace larkspan {
namespace {

// The largest magnitude ReadWholeNumber() returns. It lies well inside the qint64 limit of about
// 9.2 times 10 to the 18th, so StepBy() can add any int to it without overflow.
constexpr qint64 kSaturation = 1'000'000'000'000'000'000LL;

QToolButton* MakeArrow(Qt::ArrowType arrow, QWidget* parent) {
    auto* button = new QToolButton(parent);
    button->setArrowType(arrow);
    button->setAutoRepeat(true);
    // Clicking an arrow leaves the keyboard focus where it is, so it does not count
    // as leaving the box.
    button->setFocusPolicy(Qt::NoFocus);
    button->setFixedWidth(16);
    // An ignored height lets the two arrows share the height of the line edit instead of making
    // the row taller.
    button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Ignored);
    return button;
}

} // namespace

WholeNumberBox::WholeNumberBox(qint64 minimum, qint64 maximum, QWidget* parent)
    : QWidget(parent), minimum_(minimum), maximum_(maximum), edit_(new QLineEdit(this)),
      up_(MakeArrow(Qt::UpArrow, this)), down_(MakeArrow(Qt::DownArrow, this)) {
    auto* arrows = new QVBoxLayout;
    arrows->setContentsMargins(0, 0, 0, 0);
    arrows->setSpacing(0);
    arrows->addWidget(up_);
    arrows->addWidget(down_);

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    row->addWidget(edit_, 1);
    row->addLayout(arrows);

    // Giving the box the focus gives it to the line edit, whose FocusOut the filter below watches.
    setFocusProxy(edit_);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    edit_->installEventFilter(this);

    connect(edit_, &QLineEdit::textChanged, this, &WholeNumberBox::textChanged);
    connect(up_, &QToolButton::clicked, this, [this] { StepBy(1); });
    connect(down_, &QToolButton::clicked, this, [this] { StepBy(-1); });
}

void WholeNumberBox::SetName(const QString& name) {
    setAccessibleName(name);
    edit_->setAccessibleName(name);
}

QString WholeNumberBox::text() const {
    return edit_->text();
}

void WholeNumberBox::setText(const QString& text) {
    edit_->setText(text);
}

void WholeNumberBox::SetValue(qint64 value) {
    edit_->setText(QString::number(Clamp(value)));
}

void WholeNumberBox::StepBy(int steps) {
    // Text without a number counts as the minimum, and clamping follows the step: in an empty box
    // from 1 to 10, Up gives 2 and Down gives 0, clamped to 1.
    SetValue(Number().value_or(minimum_) + steps);
}

qint64 WholeNumberBox::Clamp(qint64 value) const {
    if (value < minimum_)
        return minimum_;
    if (value > maximum_)
        return maximum_;
    return value;
}

void WholeNumberBox::ApplyRangeRule() {
    // Read afresh, since a focusLost listener may have changed the text. With a range of 1 to 10,
    // "12" becomes "10", while "007" and unreadable text stay as typed.
    const std::optional<qint64> number = Number();
    if (number && Clamp(*number) != *number)
        SetValue(*number);
}

bool WholeNumberBox::eventFilter(QObject* watched, QEvent* event) {
    if (watched == edit_) {
        if (event->type() == QEvent::FocusOut) {
            // Only the focus moving to another control of the window counts as leaving
            // the box; a menu opening or another window becoming active does not.
            const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
            if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason) {
                emit focusLost();
                ApplyRangeRule();
            }
        } else if (event->type() == QEvent::KeyPress) {
            const int key = static_cast<QKeyEvent*>(event)->key();
            if (key == Qt::Key_Up || key == Qt::Key_Down) {
                StepBy(key == Qt::Key_Up ? 1 : -1);
                // The key is used up here, so the line edit does not handle it as well.
                return true;
            }
        }
    }
    return QWidget::eventFilter(watched, event);
}

// Takes blanks at the ends, one optional sign and then only the digits 0 to 9: " +7 " gives 7,
// while "3.5" and "1 000" give nothing.
std::optional<qint64> WholeNumberBox::ReadWholeNumber(const QString& text) {
    const QString trimmed = text.trimmed();
    qsizetype at = 0;
    bool negative = false;
    if (at < trimmed.size() &&
        (trimmed[at] == QLatin1Char('+') || trimmed[at] == QLatin1Char('-'))) {
        negative = trimmed[at] == QLatin1Char('-');
        ++at;
    }
    // Catches empty text and a lone sign, which would otherwise read as 0.
    if (at == trimmed.size())
        return std::nullopt;
    qint64 value = 0;
    for (; at < trimmed.size(); ++at) {
        const char16_t c = trimmed[at].unicode();
        if (c < u'0' || c > u'9')
            return std::nullopt;
        const int digit = c - u'0';
        // The test comes before the multiplication, so the product cannot overflow. Once
        // saturated, the value stays there, but the loop runs on so that a later character that is
        // no digit still rejects the text.
        value = value > (kSaturation - digit) / 10 ? kSaturation : value * 10 + digit;
    }
    return negative ? -value : value;
}

} // namespace larkspan
