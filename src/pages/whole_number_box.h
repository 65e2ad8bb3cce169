#pragma once

#include <QWidget>
#include <optional>

class QLineEdit;
class QToolButton;

namespace larkspan {

// A whole-number box with up and down arrows. Unlike QSpinBox its text may be
// anything while the user types: nothing is refused, cut short or restored behind
// the user's back. The range applies when the arrows step, when the program sets a
// value, and when the box loses the keyboard focus (a number outside the range is
// replaced by the nearer bound; a text that is not a number is left as it is).
class WholeNumberBox : public QWidget {
    Q_OBJECT
public:
    WholeNumberBox(qint64 minimum, qint64 maximum, QWidget* parent = nullptr);

    qint64 Minimum() const { return minimum_; }
    qint64 Maximum() const { return maximum_; }

    QString text() const;
    void setText(const QString& text);
    // Shows `value`, moved into the range first.
    void SetValue(qint64 value);
    // The text read as a whole number, or nothing when it is not one.
    std::optional<qint64> Number() const { return ReadWholeNumber(text()); }
    // One step up (positive) or down (negative), from the minimum when the text is
    // not a number, kept in the range.
    void StepBy(int steps);

    QLineEdit* lineEdit() const { return edit_; }
    // The name a screen reader gives the box and the field the user types in.
    void SetName(const QString& name);
    QToolButton* upButton() const { return up_; }
    QToolButton* downButton() const { return down_; }

    // Blanks around the text are allowed, then an optional sign and decimal digits.
    // Numbers too large for 64 bits saturate at +-10^18, so they still compare as
    // out of any range the program uses.
    static std::optional<qint64> ReadWholeNumber(const QString& text);

signals:
    // Every change of the text: typed, stepped or set by the program.
    void textChanged(const QString& text);
    // The keyboard focus moved from the box to another control of its window.
    // Receivers run before the range rule.
    void focusLost();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void ApplyRangeRule();
    qint64 Clamp(qint64 value) const;

    qint64 minimum_;
    qint64 maximum_;
    QLineEdit* edit_;
    QToolButton* up_;
    QToolButton* down_;
};

} // namespace larkspan
