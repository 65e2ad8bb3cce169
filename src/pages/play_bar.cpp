/*
 * Keeps a result file at hand under a Play and a Save... button. With a job kind, a succeeded job
 * replaces the file by a download, shows the bar and reports the path; without one, the page names
 * the file through ShowFile. Saving copies from that same path in the data folder.
 */
#include "pages/play_bar.h"

#include "modes/result_download.h"
#include "modes/result_saving.h"
#include "pages/page_context.h"
#include "pages/page_controls.h"
#include "replicate/text_tools.h"

#include <QFile>
#include <QFileInfo>
#include <QPushButton>
#include <QResizeEvent>

#include <algorithm>

namespace larkspan {

PlayBar::PlayBar(PageContext& context, JobKind kind, const ResultFile& file, QWidget* parent)
    : PlayBar(context, parent) {
    // Replaces the placeholder kind set by the other constructor before a download can use it.
    kind_ = kind;
    file_ = file;
    context_.OnSucceeded(this, kind, [this](const QString& output) { Complete(output); });
}

PlayBar::PlayBar(PageContext& context, QWidget* parent)
    : QWidget(parent), context_(context), kind_(JobKind::Model) {
    playButton = MakePictureButton(QStringLiteral("play"), QStringLiteral("Play"), this);
    saveButton = MakePictureButton(QStringLiteral("save"), QStringLiteral("Save..."), this);
    // The buttons are not in a layout, so the bar takes its height from the taller one.
    setFixedHeight(std::max(playButton->sizeHint().height(), saveButton->sizeHint().height()));
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    setVisible(false);
    context_.Handle(saveButton, &QPushButton::clicked, this, [this] { SaveFile(); });
}

void PlayBar::ShowFile(const ResultFile& file) {
    file_ = file;
    setVisible(true);
}

QString PlayBar::FilePath() const {
    return context_.DataFolder() + file_.name;
}

void PlayBar::Complete(const QString& output) {
    // The player lets go of the speech file before it is replaced.
    context_.StopSpeech();
    const QString file = FilePath();
    // With the old file gone, the check below finds just what this job brought.
    QFile::remove(file);
    const QString address = TrimText(output);
    if (!address.isEmpty())
        DownloadResult(context_.Client(), kind_, address, file);
    if (QFileInfo::exists(file)) {
        setVisible(true);
        context_.ResultReady(file);
    }
    context_.PlaySound();
}

void PlayBar::SaveFile() {
    const QString file = FilePath();
    // Without a file, Save... gives a sound and opens no dialog.
    if (!QFileInfo::exists(file)) {
        context_.PlaySound();
        return;
    }
    const std::optional<QString> target = context_.ChooseSaveFile(file_.extension, file_.filter);
    // The dialog has asked before replacing a file; a failed copy is reported, since
    // the next result of the same kind would delete the only copy.
    if (target)
        CopyResultFile(file, *target);
}

void PlayBar::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // Save... takes the odd pixel: a width of 101 is split into 50 and 51.
    const int playWidth = width() / 2;
    playButton->setGeometry(0, 0, playWidth, height());
    saveButton->setGeometry(playWidth, 0, std::max(0, width() - playWidth), height());
}

} // namespace larkspan
