#pragma once

#include "catalog/form_input.h"

#include <QList>
#include <QWidget>

class QFormLayout;
class QLabel;

namespace larkspan {

class PageContext;

// The controls of a model's form, one per field of its schema, in the form's order:
// each labelled with the field's title (else its name), required ones marked with "*",
// its description beneath, and named for a screen reader (and the tests) by the
// property's name. Holds the values as FormValues.
class ModelFormControls : public QWidget {
    Q_OBJECT
public:
    ModelFormControls(PageContext& context, const ModelForm& form, QWidget* parent);

    const ModelForm& Form() const { return form_; }
    FormValues Values() const;
    void SetValues(const FormValues& values);
    // The control the user types into for field `index` (for the focus and the tests).
    QWidget* Control(qsizetype index) const { return controls_.value(index); }

signals:
    // Any value changed, by the user or the program.
    void changed();

private:
    QWidget* MakeControl(const FormField& field);
    QWidget* MakeListControl(const FormField& field);
    FieldValue ValueOf(qsizetype index) const;
    void Show(qsizetype index, const FieldValue& value);

    PageContext& context_;
    ModelForm form_;
    QList<QWidget*> controls_; // the one the user types into, per field
};

} // namespace larkspan
