#pragma once

#include "modes/prediction_job.h"

#include <QString>
#include <QWidget>

class QPushButton;

namespace larkspan {

class PageContext;

// The bar at the bottom of the speech and video pages, for the result file of one job
// kind in the data folder: Play at the left, half the bar wide, and Save... in the rest.
// Hidden until a result has arrived. What Play does is the page's; the bar downloads
// each succeeded job's result and saves it.
class PlayBar : public QWidget {
    Q_OBJECT
public:
    struct ResultFile {
        QString name;      // in the data folder, e.g. "temp.wav"
        QString extension; // the save dialog's default extension, e.g. "wav"
        QString filter;    // the save dialog's filter, e.g. "Wav File (*.wav)|*.wav"
    };

    PlayBar(PageContext& context, JobKind kind, const ResultFile& file, QWidget* parent);
    // A bar whose file its page chooses (ShowFile); the bar downloads nothing itself.
    PlayBar(PageContext& context, QWidget* parent);

    // The bar is for `file` from now on, and shows.
    void ShowFile(const ResultFile& file);

    // The full path of the result file.
    QString FilePath() const;
    // A job's result has arrived: the speech player lets go of its file, the result is
    // downloaded from the address `output` into the result file (within the kind's
    // bound, result_download.h) and the bar shows.
    void Complete(const QString& output);
    // Copies the result file to where the user chooses.
    void SaveFile();

    QPushButton* playButton = nullptr;
    QPushButton* saveButton = nullptr;

protected:
    // The bar places its buttons itself, so that its width never depends on theirs.
    void resizeEvent(QResizeEvent* event) override;

private:
    PageContext& context_;
    JobKind kind_;
    ResultFile file_;
};

} // namespace larkspan
