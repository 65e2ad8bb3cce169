/*
 * Fills in the tooltips of watched controls from an event filter, which runs before the control
 * handles the event. The texts come from ModelDescriptions, whose described signal makes the
 * existing tooltips anew. Both paths end in Refresh, which knows a drop-down by its missing
 * modelText.
 */
#include "pages/model_tooltips.h"

#include "catalog/model_descriptions.h"

#include <QComboBox>
#include <QCursor>
#include <QEvent>
#include <QToolTip>

namespace larkspan {

ModelToolTips::ModelToolTips(ModelDescriptions& names, QObject* parent)
    : QObject(parent), names_(names) {
    connect(&names_, &ModelDescriptions::described, this, [this] { DescriptionArrived(); });
}

void ModelToolTips::WatchList(QComboBox* list, std::function<QString(int index)> entryModel) {
    watched_.append({list, nullptr, std::move(entryModel)});
    list->installEventFilter(this);
}

void ModelToolTips::WatchControl(QWidget* control, std::function<QString()> modelText) {
    watched_.append({control, std::move(modelText), nullptr});
    control->installEventFilter(this);
}

// The base class lets the event through, so the control goes on to show the tooltip just set.
bool ModelToolTips::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Enter || event->type() == QEvent::ToolTip)
        for (const Watched& entry : watched_)
            if (entry.control == watched)
                Refresh(entry);
    return QObject::eventFilter(watched, event);
}

void ModelToolTips::Refresh(const Watched& watched) {
    if (!watched.control)
        return;
    // The cast holds because WatchList alone leaves modelText empty; WatchControl must be given a
    // function.
    if (!watched.modelText) {
        RefreshList(static_cast<QComboBox*>(watched.control.data()), watched.entryModel);
        return;
    }
    watched.control->setToolTip(names_.Label(watched.modelText()).toolTip);
}

void ModelToolTips::RefreshList(QComboBox* list,
                                const std::function<QString(int index)>& entryModel) {
    const auto model = [&](int i) { return entryModel ? entryModel(i) : list->itemText(i); };
    for (int i = 0; i < list->count(); ++i)
        list->setItemData(i, names_.Label(model(i)).toolTip, Qt::ToolTipRole);
    // A typed text need not be one of the entries.
    list->setToolTip(names_.Label(entryModel ? model(list->currentIndex()) : list->currentText())
                         .toolTip);
}

void ModelToolTips::DescriptionArrived() {
    // Only the controls that have been pointed at have a tooltip to update.
    for (const Watched& watched : watched_) {
        // The QPointer is null once its control is deleted; the entry itself stays in the list.
        if (!watched.control || watched.control->toolTip().isEmpty())
            continue;
        Refresh(watched);
        // Setting a tooltip does not alter one already on the screen, so it is shown again.
        if (QToolTip::isVisible() && watched.control->underMouse())
            QToolTip::showText(QCursor::pos(), watched.control->toolTip(), watched.control);
    }
}

} // namespace larkspan
