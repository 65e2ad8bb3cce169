#pragma once

#include "catalog/form_input.h"

#include <QList>
#include <QWidget>

class QFormLayout;
class QLabel;
class QVBoxLayout;

namespace larkspan {

class PageContext;

// The controls of a model's form, one per field of its schema, in the form's order:
// each labelled with the field's title (else its name), required ones marked with "*",
// its description beneath, and named for a screen reader (and the tests) by the
// property's name. Holds the values as FormValues.
//
// A long form is built a few fields at a time, one batch per turn of the event loop, so
// that the window never waits for all of it: the values of the fields not built yet are
// kept and shown when they are.
class ModelFormControls : public QWidget {
    Q_OBJECT
public:
    ModelFormControls(PageContext& context, const ModelForm& form, QWidget* parent);

    const ModelForm& Form() const { return form_; }
    FormValues Values() const;
    void SetValues(const FormValues& values);
    // The control the user types into for field `index` (for the focus and the tests);
    // null while it is not built yet.
    QWidget* Control(qsizetype index) const { return controls_.value(index); }
    // Every field has its control.
    bool Complete() const { return controls_.size() == form_.fields.size(); }
    // The fields built in one turn of the event loop.
    static constexpr qsizetype kFieldsPerTurn = 20;

signals:
    // Any value changed, by the user or the program.
    void changed();
    // The last field has its control.
    void built();

private:
    void BuildMore();
    void BuildField(const FormField& field, QVBoxLayout* rows);
    // The control of `field` in `panel` (or the widget holding it there).
    QWidget* MakeControl(const FormField& field, QWidget* panel);
    QWidget* MakeListControl(const FormField& field, QWidget* panel);
    FieldValue ValueOf(qsizetype index) const;
    void Show(qsizetype index, const FieldValue& value);

    PageContext& context_;
    ModelForm form_;
    QList<QWidget*> controls_; // the one the user types into, per field built
    // The values of the fields not built yet; a field built shows its own in its control.
    FormValues pending_;
    QVBoxLayout* column_ = nullptr;
};

} // namespace larkspan
