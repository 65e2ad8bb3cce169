/*
 * Turns the fields of a model's form into Qt widgets and carries values between those widgets and
 * FormValues. The constructor builds the first batch and zero timers build the rest, so controls_
 * covers a leading run of the fields, while pending_ has the live values of those after it. Values
 * and SetValues hide that split from callers, going to the control of a built field and to
 * pending_ for the others. ValueOf and Show are the two directions of one mapping and pick their
 * branch by the widget's class, so a new kind of control needs a branch in both.
 */
#include "pages/model_form_controls.h"

#include "pages/input_file_field.h"
#include "pages/page_context.h"
#include "pages/whole_number_box.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <limits>

namespace larkspan {

namespace {

// Text that is empty or does not read as a whole number gives `fallback`.
qint64 Bound(const QString& text, qint64 fallback) {
    const std::optional<qint64> value = WholeNumberBox::ReadWholeNumber(text);
    return text.isEmpty() || !value ? fallback : *value;
}

QPlainTextEdit* MakeTextBox(QWidget* parent, int lines) {
    auto* box = new QPlainTextEdit(parent);
    // Tab moves on to the next control instead of being typed into the text.
    box->setTabChangesFocus(true);
    // The height is fixed, so longer text scrolls. With a line spacing of 16, three lines give 16
    // * 3 + 12 = 60 pixels.
    box->setFixedHeight(box->fontMetrics().lineSpacing() * lines + 12);
    return box;
}

QString LabelText(const FormField& field) {
    return field.Label() + (field.required ? QStringLiteral(" *") : QString());
}

} // namespace

// DefaultValues reads the member form_, which is declared before pending_ and so is already
// filled; swapping the two declarations would break this. A form of at most kFieldsPerTurn fields
// is finished before anyone can connect to built(), so a caller has to look at Complete() as well.
ModelFormControls::ModelFormControls(PageContext& context, const ModelForm& form,
                                     QWidget* parent)
    : QWidget(parent), context_(context), form_(form), pending_(DefaultValues(form_)) {
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(4, 4, 4, 4);
    // BuildMore counts on this stretch staying the last item: each panel is inserted just before
    // it.
    column_->addStretch(1);
    BuildMore();
}

// The next fields go into a panel of their own, added above the closing stretch and
// shown with its fields at once; the panels built before keep their layout.
void ModelFormControls::BuildMore() {
    // With 45 fields the successive ends are 20, 40 and 45.
    const qsizetype end = std::min(form_.fields.size(), controls_.size() + kFieldsPerTurn);
    auto* panel = new QWidget(this);
    auto* rows = new QVBoxLayout(panel);
    rows->setContentsMargins(0, 0, 0, 0);
    {
        // Showing the first values makes the controls signal a change, which would go out as
        // changed() and look like an edit. The block must end before built() is emitted below, or
        // that signal would be lost too.
        const QSignalBlocker quiet(this);
        while (controls_.size() < end)
            BuildField(form_.fields[controls_.size()], rows);
    }
    column_->insertWidget(column_->count() - 1, panel);
    // The zero timer lets the event loop handle painting and input between batches. As `this` is
    // its context, the call is dropped when the form is deleted half built.
    if (Complete())
        emit built();
    else
        QTimer::singleShot(0, this, [this] { BuildMore(); });
}

// The field's label, control and description at the end of `rows`; the control shows the
// value kept for it.
void ModelFormControls::BuildField(const FormField& field, QVBoxLayout* rows) {
    QWidget* panel = rows->parentWidget();
    auto* label = new QLabel(LabelText(field), panel);
    label->setTextFormat(Qt::PlainText);
    rows->addWidget(label);
    QWidget* control = MakeControl(field, panel);
    // A control made inside another widget, such as the list box in its holder, does not have the
    // panel as its parent; then that parent goes into the layout. Only one level is looked at, so
    // a control must not be nested deeper.
    rows->addWidget(control->parentWidget() == panel ? control : control->parentWidget());
    label->setBuddy(control);
    if (!field.description.isEmpty()) {
        auto* description = new QLabel(field.description, panel);
        description->setTextFormat(Qt::PlainText);
        description->setWordWrap(true);
        description->setEnabled(false);
        rows->addWidget(description);
    }
    control->setAccessibleDescription(field.description);
    // Show finds the control through controls_, so the append comes first. It also gives the
    // control the index its field has in form_.fields and pending_, which the rest of the class
    // relies on.
    controls_.append(control);
    Show(controls_.size() - 1, pending_[controls_.size() - 1]);
}

// Makes the widget for the field's kind and ties its change signal to changed(). The widget
// returned is the one holding the value, and it must be of a class that ValueOf and Show know: a
// line edit, plain text box, check box or combo box.
QWidget* ModelFormControls::MakeControl(const FormField& field, QWidget* panel) {
    QWidget* control = nullptr;
    switch (field.kind) {
    case FieldKind::Text:
        if (field.multiLine) {
            auto* box = MakeTextBox(panel, 3);
            connect(box, &QPlainTextEdit::textChanged, this, &ModelFormControls::changed);
            control = box;
        } else {
            auto* line = new QLineEdit(panel);
            connect(line, &QLineEdit::textChanged, this, &ModelFormControls::changed);
            control = line;
        }
        break;
    case FieldKind::File: {
        auto* file = new InputFileField(context_, InputFileField::Kind::Picture, QString(), panel);
        connect(file->field, &QLineEdit::textChanged, this, &ModelFormControls::changed);
        file->browseButton->setAccessibleName(field.name + QStringLiteral(" Browse..."));
        control = file->field;
        break;
    }
    case FieldKind::WholeNumber: {
        // A missing bound leaves its side open to the end of the qint64 range: a minimum of 1
        // without a maximum gives 1 to 9223372036854775807.
        auto* box = new WholeNumberBox(Bound(field.minimum, std::numeric_limits<qint64>::min()),
                                       Bound(field.maximum, std::numeric_limits<qint64>::max()),
                                       panel);
        box->SetName(field.name);
        connect(box, &WholeNumberBox::textChanged, this, &ModelFormControls::changed);
        control = box->lineEdit();
        break;
    }
    case FieldKind::Number: {
        auto* line = new QLineEdit(panel);
        // The limits are a hint shown while the line is empty, and other text can still be typed.
        // A minimum of 0 and a maximum of 1 read "at least 0, at most 1".
        QStringList range;
        if (!field.minimum.isEmpty())
            range.append(QStringLiteral("at least ") + field.minimum);
        if (!field.maximum.isEmpty())
            range.append(QStringLiteral("at most ") + field.maximum);
        line->setPlaceholderText(range.join(QStringLiteral(", ")));
        connect(line, &QLineEdit::textChanged, this, &ModelFormControls::changed);
        control = line;
        break;
    }
    case FieldKind::Boolean: {
        auto* check = new QCheckBox(field.Label(), panel);
        // Without a default the box has a third state, "not set", in which the field is
        // left out of the input and the service decides.
        if (!field.HasDefault()) {
            check->setTristate(true);
            check->setCheckState(Qt::PartiallyChecked);
            check->setToolTip(QStringLiteral("Not set: the model decides"));
        }
        connect(check, &QCheckBox::stateChanged, this, &ModelFormControls::changed);
        control = check;
        break;
    }
    case FieldKind::Choice: {
        auto* choices = new QComboBox(panel);
        // The empty entry lets the user go back to no choice, which ValueOf reads as empty text.
        if (!field.HasDefault())
            choices->addItem(QString());
        choices->addItems(field.choices);
        connect(choices, &QComboBox::currentTextChanged, this, &ModelFormControls::changed);
        control = choices;
        break;
    }
    case FieldKind::TextList:
    case FieldKind::FileList:
        return MakeListControl(field, panel);
    case FieldKind::Json: {
        auto* box = MakeTextBox(panel, 3);
        connect(box, &QPlainTextEdit::textChanged, this, &ModelFormControls::changed);
        control = box;
        break;
    }
    }
    control->setAccessibleName(field.name);
    return control;
}

// One line per item; files are added with Add File... (or typed as paths or addresses).
QWidget* ModelFormControls::MakeListControl(const FormField& field, QWidget* panel) {
    auto* holder = new QWidget(panel);
    auto* row = new QHBoxLayout(holder);
    row->setContentsMargins(0, 0, 0, 0);
    auto* box = MakeTextBox(holder, 3);
    box->setPlaceholderText(QStringLiteral("One item a line"));
    box->setAccessibleName(field.name);
    row->addWidget(box, 1);
    connect(box, &QPlainTextEdit::textChanged, this, &ModelFormControls::changed);
    if (field.kind == FieldKind::FileList) {
        auto* add = new QPushButton(QStringLiteral("Add File..."), holder);
        add->setAccessibleName(field.name + QStringLiteral(" Add File..."));
        row->addWidget(add, 0, Qt::AlignTop);
        context_.Handle(add, &QPushButton::clicked, this, [this, box] {
            // The path is appended as a line of its own and so becomes one more item; without a
            // path the box stays as it is.
            if (const auto path = context_.ChooseOpenFile(QString(), QStringLiteral("Any File (*.*)|*.*")))
                box->appendPlainText(*path);
        });
    }
    return box;
}

// Reads a field that has been built, so `index` must be below controls_.size(). A check box in its
// third state gives empty text, otherwise "true" or "false".
FieldValue ModelFormControls::ValueOf(qsizetype index) const {
    QWidget* control = controls_[index];
    FieldValue value;
    if (auto* line = qobject_cast<QLineEdit*>(control))
        value.text = line->text();
    else if (auto* check = qobject_cast<QCheckBox*>(control))
        value.text = check->checkState() == Qt::PartiallyChecked ? QString()
                     : check->isChecked()                        ? QStringLiteral("true")
                                                                 : QStringLiteral("false");
    else if (auto* choices = qobject_cast<QComboBox*>(control))
        value.text = choices->currentText();
    else if (auto* box = qobject_cast<QPlainTextEdit*>(control))
        value.text = box->toPlainText();
    const FieldKind kind = form_.fields[index].kind;
    // A list is cut at its line ends, with each line trimmed and blank ones dropped: the lines
    // "a.png ", "" and "b.png" give the two items "a.png" and "b.png", and the text is left empty.
    if (kind == FieldKind::TextList || kind == FieldKind::FileList) {
        for (const QString& line : value.text.split(QLatin1Char('\n')))
            if (!line.trimmed().isEmpty())
                value.items.append(line.trimmed());
        value.text.clear();
    }
    return value;
}

void ModelFormControls::Show(qsizetype index, const FieldValue& value) {
    QWidget* control = controls_[index];
    const FieldKind kind = form_.fields[index].kind;
    const bool list = kind == FieldKind::TextList || kind == FieldKind::FileList;
    const QString text = list ? value.items.join(QLatin1Char('\n')) : value.text;
    // A check box given neither "true" nor "false" goes to its third state when it has one, else
    // it is unchecked. A combo box given a text it does not list ends up with nothing selected, as
    // findText returns -1.
    if (auto* line = qobject_cast<QLineEdit*>(control))
        line->setText(text);
    else if (auto* check = qobject_cast<QCheckBox*>(control))
        check->setCheckState(text == u"true"    ? Qt::Checked
                             : text == u"false" || !check->isTristate() ? Qt::Unchecked
                                                                   : Qt::PartiallyChecked);
    else if (auto* choices = qobject_cast<QComboBox*>(control))
        choices->setCurrentIndex(choices->findText(text));
    else if (auto* box = qobject_cast<QPlainTextEdit*>(control))
        box->setPlainText(text);
}

// With 45 fields of which 20 are built, values 0 to 19 are read from the controls and 20 to 44
// come from pending_. The entries of pending_ for built fields may be out of date, hence the
// overwriting.
FormValues ModelFormControls::Values() const {
    FormValues values = pending_;
    for (qsizetype i = 0; i < controls_.size(); ++i)
        values[i] = ValueOf(i);
    return values;
}

// Emits no changed(), so the caller must refresh whatever depends on the values. A list shorter
// than the form leaves the remaining fields as they are, and surplus values are ignored.
void ModelFormControls::SetValues(const FormValues& values) {
    const QSignalBlocker quiet(this);
    for (qsizetype i = 0; i < pending_.size() && i < values.size(); ++i) {
        if (i < controls_.size())
            Show(i, values[i]);
        else
            pending_[i] = values[i];
    }
}

} // namespace larkspan
