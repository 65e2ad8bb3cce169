// The Models page's output: shown as the model's schema says, as the job runner reports it.
#include "pages/models_page.h"

#include "catalog/json_tree.h"
#include "catalog/model_output.h"
#include "modes/growing_text.h"
#include "modes/job_runner.h"
#include "modes/result_download.h"
#include "modes/result_picture.h"
#include "modes/result_player.h"
#include "modes/run_aside.h"
#include "pages/page_context.h"
#include "pages/page_controls.h"
#include "pages/play_bar.h"
#include "platform/desktop.h"
#include "pages/streamed_answer.h"
#include "platform/error.h"
#include "platform/regular_file.h"
#include "platform/save_file.h"

#include <QFileInfo>
#include <QImageReader>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTreeWidget>
#include <QUrl>
#include <QVBoxLayout>

namespace larkspan {

namespace {

// The list shows bare file names, so each item carries its full path under this role. ShowFiles
// writes it; SaveChosenFile and ShowChosenFile read it back.
constexpr int kPathRole = Qt::UserRole;

// The "output" member of a prediction as compact JSON (numbers as written).
QString OutputMember(const QString& prediction) {
    // A prediction that cannot be parsed and one without an "output" member both give an empty
    // string, so callers handle the two alike.
    JsonTree tree;
    if (tree.Parse(prediction.toUtf8()) != JsonTree::ParseResult::Read)
        return {};
    const int output = tree.Member(JsonTree::kRoot, u"output");
    return output == JsonTree::kNone ? QString() : tree.Write(output);
}

// The extension an output file is kept under: its address's, when it is a short word.
QString FileExtension(const QString& address) {
    // QUrl::path() leaves out the query, so an address ending in "out.PNG?size=2" gives "png".
    // Only the part after the last dot counts: "a.tar.gz" gives "gz".
    const QString suffix = QFileInfo(QUrl(address).path()).suffix().toLower();
    // The suffix becomes part of a file name in the data folder, so just one to five lower-case
    // letters or digits are accepted. "jpeg" is kept, while "jpeg2000" (eight characters) and an
    // address without a suffix become "bin".
    static const QRegularExpression word(QStringLiteral("^[a-z0-9]{1,5}$"));
    return word.match(suffix).hasMatch() ? suffix : QStringLiteral("bin");
}

// Asks Qt which formats its image plugins can read, so the answer depends on the installed
// plugins. It judges the name alone; ShowFiles still has to check that the content decodes.
bool IsPicture(const QString& extension) {
    return QImageReader::supportedImageFormats().contains(extension.toLatin1());
}

// The output files a play bar offers: sounds are played by the speech player, clips
// opened in the desktop's application, as the speech and video pages do.
enum class MediaKind { None, Sound, Clip };

// The comparison is case-sensitive and expects the lower-case form FileExtension gives. An empty
// extension yields None, which ShowChosenFile relies on when no file is chosen.
MediaKind MediaKindOf(const QString& extension) {
    static const QStringList sounds = {QStringLiteral("wav"),  QStringLiteral("mp3"),
                                       QStringLiteral("ogg"),  QStringLiteral("oga"),
                                       QStringLiteral("flac"), QStringLiteral("m4a"),
                                       QStringLiteral("aac"),  QStringLiteral("opus")};
    static const QStringList clips = {QStringLiteral("mp4"), QStringLiteral("webm"),
                                      QStringLiteral("mov"), QStringLiteral("mkv"),
                                      QStringLiteral("m4v"), QStringLiteral("avi")};
    if (sounds.contains(extension))
        return MediaKind::Sound;
    return clips.contains(extension) ? MediaKind::Clip : MediaKind::None;
}

// The folder must already end with its separator, because none is added here. The prefix has to
// match the names ShowFiles builds, or a player still holding an old output would go unnoticed.
bool IsOutputFile(const QString& path, const QString& dataFolder) {
    return path.startsWith(dataFolder + QStringLiteral("model-output-"));
}

} // namespace

void ModelsPage::BuildOutput(QWidget* column) {
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    outputText = new QPlainTextEdit(column);
    outputText->setReadOnly(true);
    outputText->setAccessibleName(QStringLiteral("Model output"));
    growingOutput_ = new GrowingText(outputText);
    // Text from the stream arrives through this callback, which first brings the text box into
    // view and then fills it. Polled text is handed to the same object by ShowOutput, so the two
    // sources are reconciled in one place.
    streamedOutput_ = new StreamedAnswer(context_, JobKind::Model, streamAnswers_,
                                         [this](const QString& text) {
                                             ShowOutputPart();
                                             growingOutput_->Show(text);
                                         },
                                         this);
    outputPicture = new PictureView(column);
    outputPicture->setAccessibleName(QStringLiteral("Output picture"));
    outputPicture->setMinimumHeight(120);
    outputFiles = new QListWidget(column);
    outputFiles->setAccessibleName(QStringLiteral("Output files"));
    saveFileButton = new QPushButton(QStringLiteral("Save As..."), column);
    saveFileButton->setAccessibleName(QStringLiteral("Save output file"));
    outputPlayBar = new PlayBar(context_, column);
    outputTree = new QTreeWidget(column);
    outputTree->setAccessibleName(QStringLiteral("Output tree"));
    outputTree->setHeaderLabels({QStringLiteral("Member"), QStringLiteral("Value")});
    // The casts give the braced list a single element type, which the loop needs to deduce it.
    for (QWidget* part : {static_cast<QWidget*>(outputText), static_cast<QWidget*>(outputPicture),
                          static_cast<QWidget*>(outputFiles), static_cast<QWidget*>(saveFileButton),
                          static_cast<QWidget*>(outputPlayBar), static_cast<QWidget*>(outputTree)}) {
        // The button and the play bar get no stretch and keep their natural height; the other
        // parts share the space left. Until a model runs, the text box alone is visible.
        layout->addWidget(part, part == saveFileButton || part == outputPlayBar ? 0 : 1);
        part->setVisible(part == outputText);
    }
    context_.Handle(saveFileButton, &QPushButton::clicked, this, [this] { SaveChosenFile(); });
    context_.Handle(outputPlayBar->playButton, &QPushButton::clicked, this,
                    [this] { PlayChosenFile(); });
    // The signal also comes when the list is cleared, with no current item, so ShowChosenFile must
    // cope with that case.
    connect(outputFiles, &QListWidget::currentRowChanged, this, [this] { ShowChosenFile(); });
    // StopSpeech emits this whichever page called it, so the bar goes back to Play even when the
    // speech page ended the sound.
    connect(&context_, &PageContext::speechStopped, this, [this] { ShowOutputPlaying(false); });
}

void ModelsPage::ListenToJobs() {
    JobRunner& runner = context_.runner;
    // The runner serves the jobs of other pages too, hence the test of the kind in each handler.
    // Partial output is shown for the two text kinds alone; files and trees wait for success.
    connect(&runner, &JobRunner::outputRead, this,
            [this](const PredictionJob& job, const QString& prediction) {
                if (job.kind == JobKind::Model && (runningOutput_ == OutputKind::GrowingText ||
                                                   runningOutput_ == OutputKind::Text))
                    ShowOutput(prediction, false);
            });
    connect(&runner, &JobRunner::failureReason, this,
            [this](const PredictionJob& job, const QString& reason) {
                if (job.kind == JobKind::Model)
                    Say(QStringLiteral("The model failed: ") +
                        (reason.isEmpty() ? QStringLiteral("the service gave no reason.") : reason));
            });
    connect(&runner, &JobRunner::fetchFailed, this, [this](const PredictionJob& job) {
        if (job.kind == JobKind::Model)
            Say(QStringLiteral("The prediction could not be fetched from the service."));
    });
    connect(&runner, &JobRunner::canceled, this, [this](const PredictionJob& job) {
        if (job.kind == JobKind::Model)
            Say(QStringLiteral("The prediction was canceled."));
    });
    // Going through OnSucceeded means that an exception thrown while the output is shown marks the
    // job's completion as failed and reaches the window's error display.
    context_.OnSucceeded(this, JobKind::Model,
                         [this](const QString& prediction) { ShowOutput(prediction, true); });
}

// Sets the starting visibility for the output kind. The play bar is hidden even for files;
// ShowChosenFile brings it back, in place of the save button, once a sound or clip is chosen. This
// must therefore run before ShowFiles, not after it.
void ModelsPage::ShowOutputPart() {
    const bool files = runningOutput_ == OutputKind::Files;
    const bool tree = runningOutput_ == OutputKind::Tree;
    outputText->setVisible(!files && !tree);
    outputPicture->setVisible(files);
    outputFiles->setVisible(files);
    saveFileButton->setVisible(files);
    outputPlayBar->setVisible(false);
    outputTree->setVisible(tree);
}

void ModelsPage::ShowOutput(const QString& prediction, bool final) {
    const QString output = OutputMember(prediction);
    ShowOutputPart();
    if (runningOutput_ == OutputKind::Files || runningOutput_ == OutputKind::Tree) {
        // Before the final call a files or tree output just switches the visible part and leaves
        // its contents alone.
        if (final)
            runningOutput_ == OutputKind::Files ? ShowFiles(output) : ShowTree(output);
        return;
    }
    // A poll's text, weighed against the streamed text while the model writes.
    streamedOutput_->ShowPolled(context_.runner.Job(), OutputText(output));
}

void ModelsPage::CloseOutputStream() {
    streamedOutput_->Close();
}

// Fetches the output files one after another into the data folder, lists them, and shows the first
// picture that decodes. The names are numbered from 1 and used again by the next run, so a later
// output overwrites an earlier file of the same number and extension.
void ModelsPage::ShowFiles(const QString& outputJson) {
    // The player lets go of an earlier output before it is replaced.
    if (IsOutputFile(context_.speechPlayer.FileName(), context_.DataFolder()))
        context_.StopSpeech();
    outputFiles->clear();
    // An empty picture clears the earlier one, which would otherwise stay when this output has no
    // readable picture.
    outputPicture->SetPicture(ResultPicture());
    const QStringList addresses = OutputFileAddresses(outputJson);
    bool pictureShown = false;
    for (qsizetype n = 0; n < addresses.size(); ++n) {
        const QString extension = FileExtension(addresses[n]);
        // With a second address ending in ".MP3" the file is "model-output-2.mp3", and the same
        // number 2 goes to ResultReady below.
        const QString path = context_.DataFolder() +
                             QStringLiteral("model-output-%1.%2").arg(n + 1).arg(extension);
        // The download comes first, because ResultReady announces the path to the runner as a
        // finished file.
        DownloadResult(context_.Client(), JobKind::Model, addresses[n], path);
        context_.ResultReady(path, int(n) + 1);
        auto* item = new QListWidgetItem(QFileInfo(path).fileName(), outputFiles);
        item->setData(kPathRole, path);
        if (pictureShown || !IsPicture(extension))
            continue;
        ResultPicture picture;
        // The lambda writes into the local picture by reference, and the result is tested right
        // after the call.
        RunAside([&] { picture.image = QImage(path); });
        // A file with a picture's extension that does not decode is passed over without setting
        // pictureShown, so the next picture gets its turn.
        if (picture.image.isNull())
            continue;
        picture.format = ResultPicture::Format::Png;
        outputPicture->SetPicture(picture);
        pictureShown = true;
    }
    // Choosing the first row fires currentRowChanged, and through it ShowChosenFile decides
    // between the save button and the play bar.
    if (outputFiles->count() > 0)
        outputFiles->setCurrentRow(0);
}

// Builds the tree from a flat list of rows in which a parent comes before its children. "parents"
// holds the chain of items from the top level down to the last one added.
void ModelsPage::ShowTree(const QString& outputJson) {
    outputTree->clear();
    QList<QTreeWidgetItem*> parents;
    for (const OutputTreeRow& row : OutputTreeRows(outputJson)) {
        // Cutting the chain to the row's depth leaves its parent last. For rows a (0), b (1), c
        // (1), the chain is [a, b] when c arrives; cut to one entry it is [a], so c goes under a.
        // A depth may exceed the previous one by at most 1, or the chain would be padded with null
        // pointers.
        parents.resize(row.depth);
        auto* item = row.depth == 0 ? new QTreeWidgetItem(outputTree)
                                    : new QTreeWidgetItem(parents.last());
        item->setText(0, row.name);
        item->setText(1, row.value);
        parents.append(item);
    }
    outputTree->expandAll();
}

// Copies the file already downloaded to the place the user picks, without asking the service
// again. No chosen item or a dismissed dialog ends it quietly.
void ModelsPage::SaveChosenFile() {
    const QListWidgetItem* item = outputFiles->currentItem();
    if (!item)
        return;
    const QString path = item->data(kPathRole).toString();
    const QString extension = QFileInfo(path).suffix();
    const std::optional<QString> target =
        context_.ChooseSaveFile(extension, QStringLiteral("Any File (*.*)|*.*"));
    if (!target)
        return;
    const RegularFileRead read = ReadRegularFile(path);
    QString error = read.error;
    // When reading fails, the save is skipped by the short circuit and "error" still holds the
    // read's message; otherwise the save fills it in.
    if (!read.Ok() || !SaveFileAtomically(*target, read.bytes, error))
        throw Error(QStringLiteral("Cannot save \"%1\": %2").arg(*target, error));
}

void ModelsPage::ShowChosenFile() {
    const QListWidgetItem* item = outputFiles->currentItem();
    const QString path = item ? item->data(kPathRole).toString() : QString();
    const QString extension = QFileInfo(path).suffix();
    const bool media = MediaKindOf(extension) != MediaKind::None;
    // With no item both the save button and the play bar are hidden.
    saveFileButton->setVisible(item && !media);
    outputPlayBar->setVisible(media);
    if (!media)
        return;
    // "mp3" gives "MP3 File (*.mp3)|*.mp3"; the second argument fills both places marked %2.
    const QString filter = QStringLiteral("%1 File (*.%2)|*.%2").arg(extension.toUpper(), extension);
    outputPlayBar->ShowFile({QFileInfo(path).fileName(), extension, filter});
}

void ModelsPage::PlayChosenFile() {
    const QString file = outputPlayBar->FilePath();
    // The button's text is the playing state: with anything but "Play" on it, a click means stop.
    // ShowOutputPlaying writes that text, so the two must use the same word.
    if (outputPlayBar->playButton->text() != QLatin1String("Play")) {
        context_.StopSpeech();
        return;
    }
    if (!QFileInfo::exists(file)) {
        context_.PlaySound();
        return;
    }
    // A clip plays outside the program, so the bar keeps showing Play and the speech player is
    // left as it is.
    if (MediaKindOf(QFileInfo(file).suffix()) == MediaKind::Clip) {
        // A desktop with no application for the clip says so itself (the desktop shell).
        if (DesktopShell* shell = Desktop().shell)
            shell->OpenFile(file);
        return;
    }
    // The speech page's playback ends first, so that its bar shows Play again.
    context_.StopSpeech();
    AudioPlayer& player = context_.speechPlayer;
    player.SetFileName(file);
    player.Open();
    // Whatever the outcome, the bar returns to Play; after a successful end StopSpeech also closes
    // the player, which lets go of the file.
    player.Play([this](AudioPlayer::Outcome outcome) {
        context_.Run([this, outcome] {
            ShowOutputPlaying(false);
            if (outcome == AudioPlayer::Outcome::Successful)
                context_.StopSpeech();
        });
    });
    // This has to follow StopSpeech above, whose speechStopped signal sets the bar to Play. Coming
    // last, it also leaves the bar at Play if opening or starting the sound throws.
    ShowOutputPlaying(true);
}

void ModelsPage::ShowOutputPlaying(bool playing) {
    QPushButton* button = outputPlayBar->playButton;
    button->setText(playing ? QStringLiteral("Stop") : QStringLiteral("Play"));
    button->setIcon(ProgramPicture(playing ? QStringLiteral("stop") : QStringLiteral("play")));
}

} // namespace larkspan
