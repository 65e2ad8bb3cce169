#pragma once

#include <QList>
#include <QObject>
#include <QPointer>

#include <functional>

class QComboBox;
class QWidget;

namespace larkspan {

class ModelDescriptions;

// Gives the controls that name a model a tooltip "owner/name — description": the model
// fields' drop-downs (the field and each entry) and the controls whose model is fixed or
// follows from the page (a voice choice, a SEND). The tooltip is made when the pointer
// comes over the control, so a description is asked for only then; one that arrives
// later updates the tooltips. What the controls hold and send is left as it is.
class ModelToolTips : public QObject {
    Q_OBJECT
public:
    ModelToolTips(ModelDescriptions& names, QObject* parent);

    // A drop-down whose text and entries name models; `entryModel` gives the model text of
    // the entry at an index when the entries do not name it themselves.
    void WatchList(QComboBox* list, std::function<QString(int index)> entryModel = nullptr);
    // A control that runs the model `modelText` names when it is asked.
    void WatchControl(QWidget* control, std::function<QString()> modelText);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Watched {
        QPointer<QWidget> control;
        std::function<QString()> modelText; // none: a drop-down
        std::function<QString(int index)> entryModel;
    };
    void Refresh(const Watched& watched);
    void RefreshList(QComboBox* list, const std::function<QString(int index)>& entryModel);
    // A description has arrived: the tooltips again, and the one showing now.
    void DescriptionArrived();

    ModelDescriptions& names_;
    QList<Watched> watched_;
};

} // namespace larkspan
