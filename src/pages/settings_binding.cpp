/*
 * Ties controls to stored settings in both directions. Each Bind overload connects the control's
 * change signals to a guarded write and appends a filler that reads the key back into the control.
 * Fill() runs the fillers in the order they were added, and OnFill() puts a page's own filler into
 * the same list. The lambdas hold plain pointers to the controls and to the binding, so all of
 * these must outlive later signals and fills.
 */
#include "pages/settings_binding.h"

#include "pages/whole_number_box.h"
#include "platform/widgets/general_error.h"

#include <QAction>
#include <QComboBox>
#include <QLineEdit>

namespace larkspan {

SettingsBinding::SettingsBinding(SettingsAccess& settings, QWidget* errorParent)
    : settings_(settings), errorParent_(errorParent) {}

template <typename Signal, typename Sender>
void SettingsBinding::WriteOn(Sender* sender, Signal signal, std::function<void()> write) {
    // errorParent_ is also the connection's context object, so Qt drops the connection when that
    // widget is destroyed; until then the slot uses this.
    QObject::connect(sender, signal, errorParent_,
                     [this, write] { RunGuarded(errorParent_, write); });
}

void SettingsBinding::Bind(QLineEdit* field, const QString& key, const QString& fallback) {
    WriteOn(field, &QLineEdit::textChanged,
            [this, field, key] { settings_.Write(key, field->text()); });
    fillers_.push_back(
        [this, field, key, fallback] { field->setText(settings_.Read(key, fallback)); });
}

void SettingsBinding::Bind(WholeNumberBox* box, const QString& key, int fallback,
                           std::optional<qint64> repairTo) {
    WriteOn(box, &WholeNumberBox::textChanged,
            [this, box, key] { settings_.Write(key, QString::number(box->Number().value_or(1))); });
    if (repairTo) {
        // Runs before the box's own range rule, which then has a number to work with.
        WriteOn(box, &WholeNumberBox::focusLost, [box, repairTo] {
            // Text that is no number counts the same as -1 here. SetValue() clamps repairTo to the
            // box's range, and the changed text is then stored by the connection above.
            const std::optional<qint64> value = box->Number();
            if (!value || *value == -1)
                box->SetValue(*repairTo);
        });
    }
    fillers_.push_back(
        [this, box, key, fallback] { box->SetValue(settings_.ReadInteger(key, fallback)); });
}

void SettingsBinding::Bind(QComboBox* editableList, const QString& key) {
    const auto write = [this, editableList, key] {
        settings_.Write(key, editableList->currentText());
    };
    WriteOn(editableList, &QComboBox::textActivated, write);
    // lineEdit() is null for a list that is not editable, so the list must be made editable before
    // it is bound.
    WriteOn(editableList->lineEdit(), &QLineEdit::textEdited, write);
    fillers_.push_back([this, editableList, key] {
        const QString text = settings_.Read(key, QString());
        if (!text.isEmpty())
            editableList->setEditText(text);
    });
}

void SettingsBinding::Bind(QAction* option, const QString& key, bool missingMeansOn) {
    // The menu has already toggled the tick when `triggered` arrives.
    WriteOn(option, &QAction::triggered, [this, option, key] {
        settings_.Write(key, option->isChecked() ? QStringLiteral("ON") : QStringLiteral("OFF"));
    });
    const QString missing = missingMeansOn ? QString() : QStringLiteral("OFF");
    fillers_.push_back([this, option, key, missing] {
        // setChecked() does not emit triggered, so filling a tick item writes nothing back.
        option->setChecked(settings_.Read(key, missing) != QLatin1String("OFF"));
    });
}

void SettingsBinding::OnFill(std::function<void()> fill) {
    fillers_.push_back(std::move(fill));
    // Only the new filler runs here; the earlier ones have had their turn in Fill().
    if (filled_)
        fillers_.back()();
}

void SettingsBinding::Fill() {
    filled_ = true;
    for (const std::function<void()>& fill : fillers_)
        fill();
}

} // namespace larkspan
