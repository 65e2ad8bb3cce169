/*
 * Runs a picture page from the prompt to the finished picture and on to its further uses. SEND
 * clears the old result files and submits a job; when that job succeeds, the context calls back
 * with an address, and the result is downloaded, loaded into the view and reported as ready. From
 * then on the view's picture, not the file on disk, is the source for saving, for the separate
 * window and for the copies handed to other pages. A derived page makes its prompt box and SEND
 * button first, then adds its band, which builds the rest.
 */
#include "pages/picture_page.h"

#include "modes/result_download.h"
#include "modes/result_picture.h"
#include "pages/page_context.h"
#include "pages/page_controls.h"
#include "pages/picture_window.h"
#include "platform/error.h"
#include "replicate/text_tools.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QMenu>
#include <QPushButton>
#include <QVBoxLayout>

namespace larkspan {

// The handler is registered under the page's own kind, so results of other kinds of job do not
// reach this page.
PicturePage::PicturePage(PageContext& context, JobKind kind, QWidget* parent)
    : QWidget(parent), context_(context), kind_(kind) {
    context_.OnSucceeded(this, kind_, [this](const QString& output) { Complete(output); });
}

void PicturePage::AddPromptBand(QWidget* band) {
    QVBoxLayout* column = MakeColumn(this, 0);
    column->addWidget(band);
    view = new PictureView(this);
    column->addWidget(view, 1);
    column->addWidget(BuildResultButtons());
    view->setContextMenuPolicy(Qt::CustomContextMenu);
    // Connected directly, since showing the menu is no command; ShowResultMenu passes the chosen
    // command through Run itself.
    connect(view, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& position) { ShowResultMenu(position); });
    connect(view, &PictureView::doubleClicked, this, [this] { OpenPictureWindow(); });
    context_.Handle(sendButton, &QPushButton::clicked, this, [this] { SendPicture(); });
    context_.Handle(saveButton, &QPushButton::clicked, this, [this] { SavePicture(); });
    context_.Handle(editButton, &QPushButton::clicked, this, [this] { EditPicture(); });
    context_.Handle(videoButton, &QPushButton::clicked, this, [this] { MakeVideo(); });
}

QWidget* PicturePage::BuildResultButtons() {
    auto* buttons = new QWidget(this);
    auto* row = new QHBoxLayout(buttons);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    saveButton = MakePictureButton(QStringLiteral("save"), QStringLiteral("Save..."), buttons);
    editButton = new QPushButton(QStringLiteral("Edit this picture"), buttons);
    videoButton = new QPushButton(QStringLiteral("Make a video from it"), buttons);
    row->addWidget(saveButton, 1);
    row->addWidget(editButton);
    row->addWidget(videoButton);
    // Hidden until Complete has a picture for them to work on.
    for (QPushButton* button : {saveButton, editButton, videoButton})
        button->setVisible(false);
    return buttons;
}

void PicturePage::ShowResultMenu(const QPoint& position) {
    if (view->Picture().IsNull())
        return;
    QMenu menu(view);
    QAction* edit = menu.addAction(editButton->text());
    QAction* video = menu.addAction(videoButton->text());
    // Waits for the choice; a dismissed menu gives null, which matches neither action.
    QAction* chosen = menu.exec(view->mapToGlobal(position));
    if (chosen == edit)
        context_.Run([this] { EditPicture(); });
    else if (chosen == video)
        context_.Run([this] { MakeVideo(); });
}

void PicturePage::OpenPictureWindow() {
    // Made once and used again: closing the window merely hides it, and as a child of the page it
    // is deleted with it.
    if (!pictureWindow)
        pictureWindow = new PictureWindow(this);
    // Shown before it gets the picture, so that the fitting scale is worked out from a viewport
    // that has been laid out.
    pictureWindow->show();
    pictureWindow->SetPicture(view->Picture().image);
    pictureWindow->raise();
    pictureWindow->activateWindow();
}

void PicturePage::SendPicture() {
    context_.SendPrompt(promptBox, kind_, [this](const QString& prompt) {
        // The files go when the request is built, before Request can decline. The view keeps its
        // old picture even then, so it can still be saved.
        QFile::remove(context_.DataFolder() + QStringLiteral("temp.png"));
        QFile::remove(context_.DataFolder() + QStringLiteral("temp.webp"));
        return Request(prompt);
    });
}

void PicturePage::Complete(const QString& output) {
    const QString address = TrimText(output);
    const QString file = context_.DataFolder() + QStringLiteral("temp.png");
    if (!address.isEmpty())
        DownloadResult(context_.Client(), kind_, address, file);
    // SendPicture removed the earlier file, so its presence here stands for a new picture; an
    // empty output leaves nothing to show.
    if (QFileInfo::exists(file)) {
        view->SetPicture(LoadResultPictureAside(context_.DataFolder()));
        // A closed window is left alone, as OpenPictureWindow gives it the current picture when it
        // is next opened.
        if (pictureWindow && pictureWindow->isVisible())
            pictureWindow->SetPicture(view->Picture().image);
        // A WebP picture has moved to its own name.
        context_.ResultReady(view->Picture().format == ResultPicture::Format::WebP
                                 ? context_.DataFolder() + QStringLiteral("temp.webp")
                                 : file);
        for (QPushButton* button : {saveButton, editButton, videoButton})
            button->setVisible(true);
    }
    context_.PlaySound();
}

void PicturePage::SavePicture() {
    const std::optional<QString> path =
        context_.ChooseSaveFile(QStringLiteral("png"), QStringLiteral("PNG File (*.png)|*.png"));
    if (path)
        SaveResultPicture(view->Picture(), *path);
}

QString PicturePage::WritePictureInput() const {
    const ResultPicture& picture = view->Picture();
    // WebP data is passed on byte for byte; other pictures are encoded as PNG in memory first.
    if (picture.format == ResultPicture::Format::WebP)
        return context_.WriteInputFile(QStringLiteral("result"), QStringLiteral("webp"),
                                       picture.webpData);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    // Thrown before OfferInput is called, so the other page is not offered a path without a
    // picture.
    if (!picture.image.save(&buffer, "PNG"))
        throw Error(QStringLiteral("The picture cannot be written as PNG."));
    return context_.WriteInputFile(QStringLiteral("result"), QStringLiteral("png"), png);
}

void PicturePage::EditPicture() {
    if (view->Picture().IsNull())
        return;
    context_.OfferInput(PageContext::InputTarget::EditPicture, WritePictureInput());
}

void PicturePage::MakeVideo() {
    if (view->Picture().IsNull())
        return;
    context_.OfferInput(PageContext::InputTarget::VideoPicture, WritePictureInput());
}

} // namespace larkspan
