/*
 * Shows the prediction history as a filtered gallery with a details panel, and turns the panel's
 * buttons into desktop actions or signals. Choosing an entry runs ShowDetails, which copies it
 * from the model into shown_; the panel's actions work on that copy, while deletion works on the
 * gallery's selection. Thumbnails and downloaded result files arrive later: a request leaves
 * through the thumbnail maker or resultsWanted, and the answer comes back through ThumbnailReady
 * or ResultsFetched, which redraw the panel if the entry is still shown. asked_, fetched_, notes_
 * and gone_ hold the state of the downloads by entry id, so it outlives a change of the current
 * entry.
 */
#include "pages/history_page.h"

#include "catalog/model_descriptions.h"
#include "history/history_details.h"
#include "history/history_list_model.h"
#include "pages/history_thumbnails.h"
#include "pages/page_context.h"
#include "pages/page_controls.h"
#include "platform/desktop.h"
#include "platform/error.h"
#include "platform/save_file.h"
#include "platform/web_address.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSplitter>
#include <QTableWidget>
#include <QVBoxLayout>

namespace larkspan {
namespace {

// The side of a gallery icon in pixels; the grid cell is derived from it.
constexpr int kIconSide = 96;

// The choices of a filter list: caption and the value of the filter.
const QList<QPair<QString, QString>> kKinds = {
    {QStringLiteral("All kinds"), QString()},
    {QStringLiteral("Chat"), QStringLiteral("chat")},
    {QStringLiteral("Image"), QStringLiteral("image")},
    {QStringLiteral("Image edit"), QStringLiteral("image edit")},
    {QStringLiteral("Speech"), QStringLiteral("speech")},
    {QStringLiteral("Voice clone"), QStringLiteral("voice clone")},
    {QStringLiteral("Video"), QStringLiteral("video")},
    {QStringLiteral("Other"), QStringLiteral("other")}};
// "succeeded" is also the status CanFetchResults tests for, so the two spellings must stay the
// same.
const QList<QPair<QString, QString>> kStatuses = {
    {QStringLiteral("All statuses"), QString()},
    {QStringLiteral("Succeeded"), QStringLiteral("succeeded")},
    {QStringLiteral("Failed"), QStringLiteral("failed")},
    {QStringLiteral("Canceled"), QStringLiteral("canceled")},
    {QStringLiteral("Running"), QStringLiteral("running")}};

// The value travels as the item's user data, which ApplyFilter reads back with currentData(). The
// list is filled before ConnectActions runs, so the index change that the first item causes does
// not set a filter.
QComboBox* MakeFilterList(const QList<QPair<QString, QString>>& choices, const QString& name,
                          QWidget* parent) {
    auto* list = new QComboBox(parent);
    for (const auto& [caption, value] : choices)
        list->addItem(caption, value);
    list->setAccessibleName(name);
    list->setToolTip(name);
    return list;
}

// Tab moves on to the next control, so the keyboard focus is not caught in the box.
QPlainTextEdit* MakeReadOnlyBox(const QString& name, QWidget* parent) {
    auto* box = new QPlainTextEdit(parent);
    box->setReadOnly(true);
    box->setAccessibleName(name);
    box->setTabChangesFocus(true);
    return box;
}

// These kinds get a thumbnail in the gallery, a preview in the panel and Copy to the clipboard;
// the others fall back to the icon of their kind.
bool IsPictureKind(const QString& kind) {
    return kind == QLatin1String("image") || kind == QLatin1String("image edit");
}

// The mode picture an entry without a thumbnail shows.
QIcon KindIcon(const QString& kind) {
    // The icons are loaded once, at the first call. At namespace scope they would be loaded before
    // the application object exists, which pixmaps need.
    static const QIcon chat = ProgramPicture(QStringLiteral("chat_active"));
    static const QIcon image = ProgramPicture(QStringLiteral("image_active"));
    static const QIcon audio = ProgramPicture(QStringLiteral("audio_active"));
    static const QIcon video = ProgramPicture(QStringLiteral("video_active"));
    static const QIcon other = ProgramPicture(QStringLiteral("app"));
    if (kind == QLatin1String("chat"))
        return chat;
    if (IsPictureKind(kind))
        return image;
    if (kind == QLatin1String("speech") || kind == QLatin1String("voice clone"))
        return audio;
    if (kind == QLatin1String("video"))
        return video;
    return other;
}

} // namespace

// The order of the steps matters: the model's callbacks are set before the gallery starts to use
// the model, and ConnectActions comes after every widget is built.
HistoryPage::HistoryPage(PageContext& context, QWidget* parent)
    : QWidget(parent), context_(context) {
    model_ = new HistoryListModel(this);
    thumbnails_ = new HistoryThumbnails(this);
    model_->decoration = [this](const HistoryEntry& entry, int row) {
        return Decoration(entry, row);
    };
    model_->modelToolTip = [this](const QString& model) { return ModelName(model).toolTip; };
    // A description can arrive after its entry is already on show. Only the facts are redrawn
    // then, and only when the model shown is the one described; the rest of the panel does not
    // depend on it.
    if (context_.modelNames)
        connect(context_.modelNames, &ModelDescriptions::described, this,
                [this](const QString& ownerName) {
                    if (shown_ && ReadModelReference(shown_->entry.model).ownerName == ownerName)
                        ShowFacts();
                });
    connect(thumbnails_, &HistoryThumbnails::ready, this, &HistoryPage::ThumbnailReady);
    connect(thumbnails_, &HistoryThumbnails::dropped, this, &HistoryPage::ThumbnailsDropped);

    QVBoxLayout* column = MakeColumn(this, 4);
    column->setContentsMargins(4, 4, 4, 4);
    column->addWidget(BuildFilters());

    gallery = new QListView(this);
    gallery->setAccessibleName(QStringLiteral("History entries"));
    // Icon mode comes first because it resets the layout properties that have not been set
    // explicitly.
    gallery->setViewMode(QListView::IconMode);
    gallery->setMovement(QListView::Static);
    gallery->setResizeMode(QListView::Adjust);
    gallery->setWrapping(true);
    gallery->setUniformItemSizes(true);
    gallery->setWordWrap(false);
    gallery->setTextElideMode(Qt::ElideRight);
    gallery->setIconSize(QSize(kIconSide, kIconSide));
    // A cell is 96 + 16 = 112 pixels wide and 96 + 24 = 120 high, which leaves a strip under the
    // icon for one elided line of text.
    gallery->setGridSize(QSize(kIconSide + 16, kIconSide + 24));
    gallery->setSelectionMode(QAbstractItemView::ExtendedSelection);
    // Static movement switches dragging off in a list view, so it is switched on again here, after
    // setMovement. Entries can be dragged out but nothing can be dropped in, and the default
    // action copies, so that the dragged file is not moved away.
    gallery->setDragEnabled(true);
    gallery->setDragDropMode(QAbstractItemView::DragOnly);
    gallery->setDefaultDropAction(Qt::CopyAction);
    gallery->setModel(model_);
    // Lets eventFilter take Delete and Copy before the list view handles them.
    gallery->installEventFilter(this);

    auto* splitter = new QSplitter(Qt::Horizontal, this);
    splitter->setChildrenCollapsible(false);
    splitter->addWidget(gallery);
    splitter->addWidget(BuildDetails());
    splitter->setStretchFactor(0, 1);
    splitter->setStretchFactor(1, 1);
    column->addWidget(splitter, 1);
    ConnectActions();
    // No entry is current yet, so this puts the panel into its empty state with the buttons
    // disabled.
    ShowDetails();
}

HistoryPage::~HistoryPage() = default;

QWidget* HistoryPage::BuildFilters() {
    auto* band = new QWidget(this);
    auto* row = new QHBoxLayout(band);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    searchField = new QLineEdit(band);
    searchField->setAccessibleName(QStringLiteral("Search history"));
    searchField->setPlaceholderText(QStringLiteral("Search history"));
    searchField->setClearButtonEnabled(true);
    row->addWidget(searchField, 1);
    kindFilter = MakeFilterList(kKinds, QStringLiteral("Kind"), band);
    statusFilter = MakeFilterList(kStatuses, QStringLiteral("Status"), band);
    row->addWidget(kindFilter);
    row->addWidget(statusFilter);
    importButton = new QPushButton(QStringLiteral("Import from Account"), band);
    importButton->setAccessibleName(QStringLiteral("Import from Account"));
    row->addWidget(importButton);
    return band;
}

// Builds the panel empty; ShowDetails fills it and decides which parts are visible and enabled.
QWidget* HistoryPage::BuildDetails() {
    auto* panel = new QWidget(this);
    QVBoxLayout* column = MakeColumn(panel, 4);
    pictureView = MakeLabel(QString(), panel);
    pictureView->setAlignment(Qt::AlignCenter);
    pictureView->setMinimumHeight(64);
    pictureView->setAccessibleName(QStringLiteral("Picture"));
    column->addWidget(pictureView);
    promptView = MakeReadOnlyBox(QStringLiteral("Prompt"), panel);
    answerView = MakeReadOnlyBox(QStringLiteral("Answer"), panel);
    column->addWidget(promptView, 1);
    column->addWidget(answerView, 1);
    inputsTable = new QTableWidget(0, 2, panel);
    inputsTable->setAccessibleName(QStringLiteral("Inputs"));
    inputsTable->setHorizontalHeaderLabels({QStringLiteral("Input"), QStringLiteral("Value")});
    inputsTable->horizontalHeader()->setStretchLastSection(true);
    inputsTable->verticalHeader()->hide();
    inputsTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
    inputsTable->setTabKeyNavigation(false);
    column->addWidget(inputsTable, 1);
    factsLabel = MakeLabel(QString(), panel);
    factsLabel->setWordWrap(true);
    factsLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    column->addWidget(factsLabel);
    resultsNote = MakeLabel(QString(), panel);
    resultsNote->setWordWrap(true);
    resultsNote->setAccessibleName(QStringLiteral("Results"));
    column->addWidget(resultsNote);

    auto* buttons = new QGridLayout;
    buttons->setSpacing(2);
    // Places count row by row in three columns: place 4 lands in row 1, column 1, and place 6 in
    // row 2, column 0.
    const auto add = [panel, buttons](const QString& caption, int place) {
        auto* button = new QPushButton(caption, panel);
        button->setAccessibleName(caption);
        buttons->addWidget(button, place / 3, place % 3);
        return button;
    };
    openButton = add(QStringLiteral("Open"), 0);
    saveAsButton = add(QStringLiteral("Save As..."), 1);
    copyPromptButton = add(QStringLiteral("Copy Prompt"), 2);
    runAgainButton = add(QStringLiteral("Run Again"), 3);
    openWebButton = add(QStringLiteral("Open on the Web"), 4);
    deleteButton = add(QStringLiteral("Delete"), 5);
    refreshButton = add(QStringLiteral("Refresh"), 6);
    refreshButton->setToolTip(QStringLiteral("Ask the service again after this prediction"));
    column->addLayout(buttons);
    return panel;
}

// Needs the gallery to have its model already, because setModel is what creates the selection
// model connected to here.
void HistoryPage::ConnectActions() {
    connect(searchField, &QLineEdit::textChanged, this, [this] { ApplyFilter(); });
    connect(kindFilter, &QComboBox::currentIndexChanged, this, [this] { ApplyFilter(); });
    connect(statusFilter, &QComboBox::currentIndexChanged, this, [this] { ApplyFilter(); });
    connect(importButton, &QPushButton::clicked, this, &HistoryPage::importRequested);
    connect(gallery->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this] { ShowDetails(); });
    // A reset clears the current index without currentChanged being emitted, so the panel is
    // redrawn explicitly. The view connected to this signal first, in setModel, so its own reset
    // has run by then.
    connect(model_, &QAbstractItemModel::modelReset, this, [this] { ShowDetails(); });
    connect(model_, &QAbstractItemModel::dataChanged, this,
            [this](const QModelIndex& first, const QModelIndex& last, const QList<int>& roles) {
                // The row is -1 when nothing is current, which is below every changed range.
                // Changes that name the decoration role are skipped, or each arriving thumbnail
                // would read the details again; an empty list of roles means that anything may
                // have changed, and does redraw.
                const int current = gallery->currentIndex().row();
                if (current >= first.row() && current <= last.row() &&
                    !roles.contains(Qt::DecorationRole))
                    ShowDetails();
            });
    // The panel's actions are connected through the context instead of a plain connect; of these,
    // SaveResultAs throws Error when a file cannot be written.
    context_.Handle(openButton, &QPushButton::clicked, this, [this] { OpenResult(); });
    context_.Handle(saveAsButton, &QPushButton::clicked, this, [this] { SaveResultAs(); });
    context_.Handle(copyPromptButton, &QPushButton::clicked, this, [this] { CopyPrompt(); });
    context_.Handle(runAgainButton, &QPushButton::clicked, this, [this] { RunAgain(); });
    context_.Handle(openWebButton, &QPushButton::clicked, this, [this] { OpenOnWeb(); });
    context_.Handle(deleteButton, &QPushButton::clicked, this, [this] { DeleteSelected(); });
    context_.Handle(refreshButton, &QPushButton::clicked, this, [this] { RefreshFollowing(); });
}

// An empty folder leaves opened_ false, so a later call with a real folder still starts the
// reading. After that, further calls do nothing, even with another folder.
void HistoryPage::Open(const QString& dataFolder) {
    if (opened_ || dataFolder.isEmpty())
        return;
    opened_ = true;
    model_->Open(dataFolder);
}

// Before Open there is no history to read from, so news of a written entry is dropped.
void HistoryPage::Refresh(const QString& id) {
    if (opened_)
        model_->Refresh(id);
}

// The model forgets the entries before the panel is redrawn, so that ShowDetails reads whatever is
// current after the removal.
void HistoryPage::Forget(const QStringList& ids) {
    for (const QString& id : ids) {
        fetched_.remove(id);
        notes_.remove(id);
    }
    model_->Forget(ids);
    if (shown_ && ids.contains(shown_->entry.id))
        ShowDetails();
}

void HistoryPage::ApplyFilter() {
    model_->SetFilter({searchField->text(), kindFilter->currentData().toString(),
                       statusFilter->currentData().toString()});
}

// Called by the model when it needs an entry's icon. Icon() returns at once: either the finished
// thumbnail, or nothing while it is being made, in which case the row is remembered for
// ThumbnailReady and the kind's icon stands in.
QVariant HistoryPage::Decoration(const HistoryEntry& entry, int row) {
    if (IsPictureKind(entry.kind) && !entry.file.isEmpty()) {
        const QString file = model_->FilePath(entry.file);
        const QIcon thumbnail = thumbnails_->Icon(file);
        if (!thumbnail.isNull())
            return thumbnail;
        // Where it goes once it is made.
        thumbnailRows_.insert(file, row);
    }
    return KindIcon(entry.kind);
}

// Large thumbnails belong to the details panel and normal ones to the gallery. One that comes
// after the user has moved to another entry is ignored here, and is found in memory if that entry
// is shown again.
void HistoryPage::ThumbnailReady(const QString& file, ThumbnailSize size) {
    if (size == ThumbnailSize::Large) {
        if (file == CurrentFile())
            ShowPicture();
        return;
    }
    const QString prefix = model_->DataFolder();
    // The row is -1 when none was remembered for the file.
    const int row = thumbnailRows_.value(file, -1);
    thumbnailRows_.remove(file);
    // The model is given the path relative to the data folder: with the folder "/data/h/" of 8
    // characters, "/data/h/out/a.png" becomes "out/a.png".
    if (file.startsWith(prefix))
        model_->DecorationChanged(file.mid(prefix.size()), row);
}

// These requests waited too long and were given up, so no ready signal follows for them. What is
// still visible has to be requested anew.
void HistoryPage::ThumbnailsDropped(const QStringList& files) {
    for (const QString& file : files)
        thumbnailRows_.remove(file);
    // The entries on the screen ask for theirs again when they are painted.
    gallery->viewport()->update();
    if (files.contains(CurrentFile()))
        ShowPicture();
}

// The files recorded with the entry come before those fetched in this session. Only the first file
// counts, so Open, Save As and the preview all act on the same one.
QString HistoryPage::CurrentFile() const {
    if (!shown_)
        return QString();
    const QStringList files =
        shown_->files.isEmpty() ? fetched_.value(shown_->entry.id) : shown_->files;
    return files.isEmpty() ? QString() : model_->FilePath(files.first());
}

// Whether a download is already running plays no part here; FetchResults checks that. Open
// therefore stays enabled during a download, and clicking it then asks for the file to be opened
// on arrival.
bool HistoryPage::CanFetchResults() const {
    return shown_ && shown_->entry.kind != QLatin1String("chat") &&
           shown_->entry.status == QLatin1String("succeeded") && CurrentFile().isEmpty() &&
           !gone_.contains(shown_->entry.id);
}

// Needs shown_ to be set; callers test CanFetchResults first.
void HistoryPage::FetchResults() {
    const QString id = shown_->entry.id;
    if (asked_.contains(id))
        return;
    // Marked before the signal goes out, so that a receiver answering immediately through
    // ResultsFetched finds the mark to remove. An older note is dropped because this attempt will
    // bring its own outcome.
    asked_.insert(id);
    notes_.remove(id);
    emit resultsWanted(id);
}

// Records the outcome by id even when another entry is shown by now, so that returning to this one
// finds it. The panel is redrawn only if the entry is still current.
void HistoryPage::ResultsFetched(const QString& id, const QStringList& paths, bool gone,
                                 const QString& message) {
    asked_.remove(id);
    if (!paths.isEmpty())
        fetched_.insert(id, paths);
    if (gone)
        gone_.insert(id);
    if (paths.isEmpty() && !message.isEmpty())
        notes_.insert(id, message);
    // The wish to open is used up by this answer, whatever it brought. If the user has moved on,
    // nothing opens now, nor at some later visit.
    const bool open = openWhenFetched_ == id;
    if (open)
        openWhenFetched_.clear();
    if (!shown_ || shown_->entry.id != id)
        return;
    // Redraws first, with the outcome already stored, so that OpenResult finds the file through
    // CurrentFile.
    ShowDetails();
    if (open && !CurrentFile().isEmpty())
        context_.Run([this] { OpenResult(); });
}

// A running download hides an older reason, and the label takes no space when there is nothing to
// say.
void HistoryPage::ShowResultsNote() {
    QString note;
    if (shown_ && asked_.contains(shown_->entry.id))
        note = QStringLiteral("Downloading the output files...");
    else if (shown_)
        note = notes_.value(shown_->entry.id);
    resultsNote->setText(note);
    resultsNote->setVisible(!note.isEmpty());
}

// Reads the current entry from the model afresh and fills the whole panel from it. An invalid
// index, or an entry the model has no details for, gives the empty panel.
void HistoryPage::ShowDetails() {
    const QModelIndex current = gallery->currentIndex();
    shown_ = current.isValid()
                 ? model_->Details(current.data(HistoryListModel::IdRole).toString())
                 : std::nullopt;
    const bool any = shown_.has_value();
    promptView->setPlainText(any ? shown_->entry.prompt : QString());
    answerView->setPlainText(any ? shown_->answer : QString());
    answerView->setVisible(any && !shown_->answer.isEmpty());
    const QList<QPair<QString, QString>> rows = any ? InputRows(shown_->input)
                                                    : QList<QPair<QString, QString>>();
    // The table owns its items: rows beyond the new count are deleted with theirs, and setItem
    // replaces the old item in the rows that stay.
    inputsTable->setRowCount(int(rows.size()));
    for (int row = 0; row < rows.size(); ++row) {
        inputsTable->setItem(row, 0, new QTableWidgetItem(rows.at(row).first));
        inputsTable->setItem(row, 1, new QTableWidgetItem(rows.at(row).second));
    }
    // Entries with the source "client" are not fetched unasked; Open can still fetch them. A note
    // from a failed attempt also stops the automatic fetch, because ResultsFetched comes back here
    // and would otherwise start the same download again.
    ShowFacts();
    // An imported prediction's files are downloaded when it is first shown.
    if (CanFetchResults() && shown_->source != QLatin1String("client") &&
        !notes_.contains(shown_->entry.id))
        FetchResults();
    // Evaluated after FetchResults, so a file that was delivered during the call is already
    // counted.
    const bool file = !CurrentFile().isEmpty();
    openButton->setEnabled(file || CanFetchResults());
    // Without a file, Save As writes the answer as text, so a text answer is enough to enable it.
    saveAsButton->setEnabled(file || (any && !shown_->answer.isEmpty()));
    copyPromptButton->setEnabled(any);
    runAgainButton->setEnabled(any);
    openWebButton->setEnabled(any && IsWebAddress(shown_->webUrl));
    deleteButton->setEnabled(any);
    refreshButton->setEnabled(any && shown_->notFollowed);
    ShowResultsNote();
    ShowPicture();
}

// Shows nothing while the large thumbnail is being made; ThumbnailReady calls this again when it
// is there. A null image also hides the label, so an unreadable picture leaves no gap.
void HistoryPage::ShowPicture() {
    const QString file = CurrentFile();
    QImage picture;
    if (shown_ && IsPictureKind(shown_->entry.kind) && !file.isEmpty())
        picture = thumbnails_->Thumbnail(file, ThumbnailSize::Large);
    pictureView->setPixmap(QPixmap::fromImage(picture));
    pictureView->setVisible(!picture.isNull());
}

// With a file, opens it in the desktop's program. Without one that can be fetched, starts the
// download and leaves the opening to ResultsFetched.
void HistoryPage::OpenResult() {
    const QString file = CurrentFile();
    // The id is noted before the request, so that an immediate answer already sees it. Only one id
    // is kept: Open on a second entry replaces the first.
    if (file.isEmpty() && CanFetchResults()) {
        // Opened once they are here.
        openWhenFetched_ = shown_->entry.id;
        FetchResults();
        ShowResultsNote();
        return;
    }
    // A recorded file can have been deleted from the disk since, which is answered with a sound.
    if (file.isEmpty() || !QFileInfo::exists(file)) {
        context_.PlaySound();
        return;
    }
    if (DesktopShell* shell = Desktop().shell)
        shell->OpenFile(file);
}

// Saves a copy of the entry's first file or, if it has none, its answer as UTF-8 text. An empty
// path means the choice was canceled, and nothing is written.
void HistoryPage::SaveResultAs() {
    if (!shown_)
        return;
    const QString file = CurrentFile();
    if (file.isEmpty()) {
        const std::optional<QString> path =
            context_.ChooseSaveFile(QStringLiteral("txt"), QStringLiteral("Text files (*.txt)"));
        QString error;
        // Both values go into one arg() call, so that a "%2" occurring in the path is not taken
        // for the place of the error text.
        if (path && !SaveFileAtomically(*path, shown_->answer.toUtf8(), error))
            throw Error(QStringLiteral("The file %1 could not be written: %2")
                            .arg(QDir::toNativeSeparators(*path), error));
        return;
    }
    // Opened before the dialog, so that a missing file is reported before the user has chosen a
    // name.
    QFile source(file);
    if (!source.open(QIODevice::ReadOnly)) {
        context_.PlaySound();
        return;
    }
    // For "clip.mp4" the extension is "mp4" and the filter reads "MP4 files (*.mp4)".
    const QString extension = QFileInfo(file).suffix();
    const std::optional<QString> path = context_.ChooseSaveFile(
        extension, QStringLiteral("%1 files (*.%2)").arg(extension.toUpper(), extension));
    QString error;
    if (path && !SaveStreamAtomically(*path, source, error))
        throw Error(QStringLiteral("The file %1 could not be written: %2")
                        .arg(QDir::toNativeSeparators(*path), error));
}

void HistoryPage::CopyPrompt() {
    if (shown_)
        QApplication::clipboard()->setText(shown_->entry.prompt);
}

void HistoryPage::RunAgain() {
    if (shown_)
        emit runAgainRequested(*shown_);
}

void HistoryPage::RefreshFollowing() {
    if (shown_ && shown_->notFollowed)
        emit refreshRequested(shown_->entry.id);
}

// The address is checked here as well as for the button's state, since this method is public and
// can be called without the button.
void HistoryPage::OpenOnWeb() {
    if (!shown_ || !IsWebAddress(shown_->webUrl))
        return;
    if (DesktopShell* shell = Desktop().shell)
        shell->OpenUrl(shown_->webUrl);
}

// Only asks for the deletion; the entries stay in the gallery until Forget is called with their
// ids.
void HistoryPage::DeleteSelected() {
    QModelIndexList selected = gallery->selectionModel()->selectedIndexes();
    if (selected.isEmpty() && gallery->currentIndex().isValid())
        selected << gallery->currentIndex();
    if (selected.isEmpty())
        return;
    // Ids are collected before the question is put, because model indexes are only good until the
    // model changes.
    QStringList ids;
    for (const QModelIndex& index : selected)
        ids << index.data(HistoryListModel::IdRole).toString();
    const QString question =
        ids.size() == 1
            ? QStringLiteral("Delete \"%1\" and its kept files from the history?")
                  .arg(selected.first().data(Qt::DisplayRole).toString())
            : QStringLiteral("Delete these %1 entries and their kept files from the history?")
                  .arg(ids.size());
    if (context_.Confirm(question))
        emit deleteRequested(ids);
}

// Reads the picture file itself at full size; the preview is a reduced thumbnail.
void HistoryPage::CopyPicture() {
    const QString file = CurrentFile();
    if (!shown_ || !IsPictureKind(shown_->entry.kind) || file.isEmpty())
        return;
    const QImage picture(file);
    if (picture.isNull()) {
        context_.PlaySound();
        return;
    }
    QApplication::clipboard()->setImage(picture);
}

// Acts only on keys sent to the gallery, so Delete and Copy keep their usual meaning in the text
// fields. Returning true keeps the list view from handling the key too; its own Copy would put the
// entry's caption on the clipboard.
bool HistoryPage::eventFilter(QObject* watched, QEvent* event) {
    if (watched == gallery && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->matches(QKeySequence::Delete)) {
            context_.Run([this] { DeleteSelected(); });
            return true;
        }
        if (key->matches(QKeySequence::Copy)) {
            context_.Run([this] { CopyPicture(); });
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

// Separate from ShowDetails so that a model description arriving late can update this label alone.
void HistoryPage::ShowFacts() {
    const ModelLabel model = shown_ ? ModelName(shown_->entry.model) : ModelLabel();
    factsLabel->setText(shown_ ? DetailsFacts(*shown_, model.text) : QString());
    // A shortened version id is whole in the tooltip.
    factsLabel->setToolTip(model.text != model.toolTip ? model.toolTip : QString());
}

// Without the shared descriptions the label is made from the model reference alone, with an empty
// description.
ModelLabel HistoryPage::ModelName(const QString& model) const {
    return context_.modelNames ? context_.modelNames->Label(model) : LabelOfModel(model, QString());
}

} // namespace larkspan
