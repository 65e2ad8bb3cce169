#pragma once

// What the Models page's window tests do as a person would: search, choose a result,
// find a control by its accessible name.

#include "app/main_window.h"
#include "pages/model_form_controls.h"
#include "pages/models_page.h"

#include <QLineEdit>
#include <QListWidget>
#include <QTest>
#include <QToolButton>
#include <QWidget>

namespace larkspan::test {

// Types `words` into the search field and presses Enter.
inline void SearchFor(ModelsPage* page, const QString& words) {
    page->searchField->clear();
    QTest::keyClicks(page->searchField, words);
    QTest::keyClick(page->searchField, Qt::Key_Return);
}

// Clicks the entry of `list` whose accessible name is `name`; false when there is none.
inline bool ChooseEntry(QListWidget* list, const QString& name) {
    for (int i = 0; i < list->count(); ++i) {
        QListWidgetItem* item = list->item(i);
        if (item->data(Qt::AccessibleTextRole).toString() != name)
            continue;
        list->scrollToItem(item);
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(item).center());
        return true;
    }
    return false;
}

// Clicks the search result named `name`; false when there is none.
inline bool ChooseResult(ModelsPage* page, const QString& name) {
    return ChooseEntry(page->resultsList, name);
}

template <typename T> T* Named(QWidget* root, const QString& name) {
    for (T* widget : root->findChildren<T*>())
        if (widget->accessibleName() == name)
            return widget;
    return nullptr;
}

// Opens the Models page of `form` and the model `name` found by `words`; null when the
// search does not find it.
inline ModelsPage* OpenModel(TAppForm* form, const QString& words, const QString& name) {
    QTest::mouseClick(form->modelsButton, Qt::LeftButton);
    ModelsPage* page = form->modelsPage;
    SearchFor(page, words);
    if (!ChooseResult(page, name))
        return nullptr;
    return page;
}

} // namespace larkspan::test
