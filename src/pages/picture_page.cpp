#include "pages/picture_page.h"

#include "modes/result_picture.h"
#include "pages/page_context.h"
#include "pages/page_controls.h"
#include "replicate/text_tools.h"

#include <QFile>
#include <QFileInfo>
#include <QPushButton>
#include <QVBoxLayout>

namespace larkspan {

PicturePage::PicturePage(PageContext& context, JobKind kind, QWidget* parent)
    : QWidget(parent), context_(context), kind_(kind) {
    context_.OnSucceeded(this, kind_, [this](const QString& output) { Complete(output); });
}

void PicturePage::AddPromptBand(QWidget* band) {
    QVBoxLayout* column = MakeColumn(this, 0);
    column->addWidget(band);
    view = new PictureView(this);
    column->addWidget(view, 1);
    saveButton = MakePictureButton(QStringLiteral("save"), QStringLiteral("Save..."), this);
    saveButton->setVisible(false);
    column->addWidget(saveButton);
    context_.Handle(sendButton, &QPushButton::clicked, this, [this] { SendPicture(); });
    context_.Handle(saveButton, &QPushButton::clicked, this, [this] { SavePicture(); });
}

void PicturePage::SendPicture() {
    context_.SendPrompt(promptBox, kind_, [this](const QString& prompt) {
        QFile::remove(context_.DataFolder() + QStringLiteral("temp.png"));
        QFile::remove(context_.DataFolder() + QStringLiteral("temp.webp"));
        return Request(prompt);
    });
}

void PicturePage::Complete(const QString& output) {
    const QString address = TrimText(output);
    const QString file = context_.DataFolder() + QStringLiteral("temp.png");
    if (!address.isEmpty())
        context_.Client().DownloadToFile(address, file);
    if (QFileInfo::exists(file)) {
        view->SetPicture(LoadResultPicture(context_.DataFolder()));
        saveButton->setVisible(true);
    }
    context_.PlaySound();
}

void PicturePage::SavePicture() {
    const std::optional<QString> path =
        context_.ChooseSaveFile(QStringLiteral("png"), QStringLiteral("PNG File (*.png)|*.png"));
    if (path)
        SaveResultPicture(view->Picture(), *path);
}

} // namespace larkspan
