#include "app/main_window.h"

#include "about/about_box.h"
#include "feedback/feedback_form.h"
#include "update/update_check_controller.h"

#include "app/app_globals.h"
#include "app/data_folder.h"
#include "app/spin_box.h"
#include "app/token_store.h"
#include "lang/language.h"
#include "log/log_file.h"
#include "log/log_view.h"
#include "modes/box_text.h"
#include "modes/chat_request.h"
#include "modes/file_dialogs.h"
#include "modes/media_requests.h"
#include "modes/poll_state.h"
#include "modes/result_picture.h"
#include "modes/result_saving.h"
#include "modes/voices.h"
#include "modes/window_transport.h"
#include "platform/build_settings.h"
#include "platform/desktop.h"
#include "platform/error.h"
#include "platform/folder_probe.h"
#include "platform/message_display.h"
#include "platform/version_data.h"
#include "platform/widgets/general_error.h"
#include "platform/widgets/message_box.h"
#include "replicate/curl_transport.h"
#include "replicate/text_tools.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFont>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QResizeEvent>
#include <QScopeGuard>
#include <QScreen>
#include <QShowEvent>
#include <QSplitter>
#include <QStatusBar>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>

// Resources of a static library must be registered by hand; Q_INIT_RESOURCE has to be
// used outside any namespace.
static void InitAppResources() {
    Q_INIT_RESOURCE(app);
}

namespace larkspan {
namespace {

const QString kFontName = QStringLiteral("Tahoma");
constexpr int kClientWidth = 709;
constexpr int kClientHeight = 520;
constexpr int kMaxTokens = 16384;
constexpr qint64 kMaxImageSide = 999999999;

// Sample addresses that the picture and recording fields start with.
const QString kSamplePicture =
    QStringLiteral("https://www.zorvane.example/images/img-free-downloads.jpg");
const QString kSampleRecording = QStringLiteral("https://www.zorvane.example/temp/test.mp3");
const QString kSpeechText = QString::fromUtf8(
    "Hello, my name is Suno. And, uh \u2014 and I like pizza. But I also have other "
    "interests such as playing tic tac toe.");

QStringList ChatModelPresets() {
    const QString base = ReplicateApiBase();
    return {base + QStringLiteral("/v1/models/meta/meta-llama-3-8b/predictions"),
            base + QStringLiteral("/v1/models/meta/meta-llama-3-70b/predictions"),
            base + QStringLiteral("/v1/models/meta/llama-2-7b-chat/predictions"),
            base + QStringLiteral("/v1/models/meta/llama-2-70b-chat/predictions")};
}

const QStringList kImageModels = {
    QStringLiteral("ac732df83cea7fff18b8472768c88ad041fa750ff7682a21affe81863cbe77e4"),
    QStringLiteral("1bfb924045802467cf8869d96b231a12e6aa994abfe37e337c63a4e49a8c6c41")};

template <typename T> T* Named(T* object, const char* name) {
    object->setObjectName(QLatin1String(name));
    return object;
}

QLabel* MakeLabel(const QString& text, const char* name, QWidget* parent) {
    auto* label = Named(new QLabel(text, parent), name);
    label->setTextFormat(Qt::PlainText);
    return label;
}

// A multi-line box of the window: Tahoma 10 point with a vertical scroll bar.
QPlainTextEdit* MakeMemo(const char* name, QWidget* parent) {
    auto* memo = Named(new QPlainTextEdit(parent), name);
    memo->setFont(QFont(kFontName, 10));
    memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    return memo;
}

QPushButton* MakeSendButton(const char* name, QWidget* parent) {
    auto* button = Named(new QPushButton(QStringLiteral("SEND"), parent), name);
    QFont font(kFontName, 10);
    font.setBold(true);
    button->setFont(font);
    button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    button->setFixedWidth(122);
    return button;
}

// A picture view: the picture at the top left, filling the rest of its page.
PictureView* MakePictureView(const char* name, QWidget* parent) {
    return Named(new PictureView(parent), name);
}

QComboBox* MakeList(const char* name, const QStringList& items, QWidget* parent) {
    auto* combo = Named(new QComboBox(parent), name);
    combo->addItems(items);
    return combo;
}

// An editable drop-down field: the user may type any text. Typed text is neither
// completed nor added to the list.
QComboBox* MakeEditableList(const char* name, const QStringList& items, QWidget* parent) {
    auto* combo = MakeList(name, items, parent);
    combo->setEditable(true);
    combo->setInsertPolicy(QComboBox::NoInsert);
    combo->setCompleter(nullptr);
    combo->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    return combo;
}

// A bar at the bottom of a page with Play at the left and Save... filling the rest.
// The window places the two buttons itself whenever the bar changes its size
// (FormResize), so the bar's width never depends on theirs.
QWidget* MakePlayBar(const char* name, QPushButton*& play, const char* playName, QPushButton*& save,
                     const char* saveName, QWidget* parent) {
    auto* bar = Named(new QWidget(parent), name);
    play = Named(
        new QPushButton(TAppForm::Picture(QStringLiteral("play")), QStringLiteral("Play"), bar),
        playName);
    save = Named(
        new QPushButton(TAppForm::Picture(QStringLiteral("save")), QStringLiteral("Save..."), bar),
        saveName);
    bar->setFixedHeight(std::max(play->sizeHint().height(), save->sizeHint().height()));
    bar->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    bar->setVisible(false);
    return bar;
}

// Places a play bar's buttons: Play `playWidth` wide at the left, Save... in the rest.
void PlaceBarButtons(QWidget* bar, QPushButton* play, QPushButton* save, int playWidth) {
    const int height = bar->height();
    play->setGeometry(0, 0, playWidth, height);
    save->setGeometry(playWidth, 0, std::max(0, bar->width() - playWidth), height);
}

QWidget* AddPage(QTabWidget* tabs, const char* name, const QString& caption) {
    auto* page = Named(new QWidget(tabs), name);
    tabs->addTab(page, caption);
    return page;
}

// Ceil(value * 0.75) in whole numbers, for any value the box can hold.
qint64 WordsForTokens(qint64 value) {
    const qint64 scaled = value * 3;
    return scaled / 4 + (scaled % 4 > 0 ? 1 : 0);
}

QString SettingsWriteFailure(const QString& reason) {
    return QStringLiteral("The settings could not be saved.\r") + reason;
}

} // namespace

QIcon TAppForm::Picture(const QString& name) {
    static const bool registered = [] {
        InitAppResources();
        return true;
    }();
    Q_UNUSED(registered);
    return QIcon(QStringLiteral(":/larkspan/icons/%1.svg").arg(name));
}

TAppForm::TAppForm(TokenStore& tokenStore, const QString& clientFolder, QWidget* parent)
    : QMainWindow(parent), tokenStore_(tokenStore),
      clientFolder_(clientFolder.isEmpty() ? QCoreApplication::applicationDirPath()
                                           : clientFolder) {
    setObjectName(QStringLiteral("AppForm"));
    BuildWindow();
    BuildChatServices();
    ConnectHandlers();
    ConnectChatHandlers();
    ConnectMediaHandlers();
    RunHandler([this] { FormCreate(); });
    ApplyDemoMode();
    StartUpdateCheck();
}

// The controller drives TimerChecker and the "Update Notifications" item itself: the
// first tick starts the once-a-run check thread, the tick that finds it finished
// enables the item and opens the popup when another version was found.
void TAppForm::StartUpdateCheck() {
    UpdateCheckConfig config; // the real clock, machine id and store
    config.app = {AppTitle(), AppVersion(), ProductName()};
    new UpdateCheckController(this, TimerChecker, UpdateNotifications1, config, this);
    TimerChecker->start();
}

void TAppForm::SendFeedback1Click() {
    // Modal; the window deletes itself when it closes. It posts through the window's
    // own transport, so the window keeps painting while the service answers.
    auto* form =
        new TFeedbackForm(FeedbackInfo{ProductName(), AppTitle(), AppVersion()}, Transport(), this);
    form->exec();
}

void TAppForm::About1Click() {
    // Modal; the window deletes itself when it closes, so it never lives on the stack.
    auto* box = new TAboutBox(AboutInfo{ProductName(), AppVersion(), windowIcon()}, this);
    box->exec();
}

TAppForm::~TAppForm() = default;

// ---------------------------------------------------------------------------------
// Layout

void TAppForm::BuildWindow() {
    setFont(QFont(kFontName, 8));
    setWindowIcon(Picture(QStringLiteral("app")));

    for (const char* mode : {"chat", "image", "audio", "video"}) {
        ModeImages << Picture(QStringLiteral("%1_active").arg(QLatin1String(mode)))
                   << Picture(QStringLiteral("%1_inactive").arg(QLatin1String(mode)));
    }

    TimerReplicate = Named(new QTimer(this), "TimerReplicate");
    TimerReplicate->setInterval(3000);
    // Driven by the update check (StartUpdateCheck).
    TimerChecker = Named(new QTimer(this), "TimerChecker");
    TimerChecker->setInterval(1000);

    BuildMenus();

    auto* central = Named(new QWidget(this), "ClientArea");
    auto* row = new QHBoxLayout(central);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    BuildLeftBar();
    row->addWidget(PanelLeft);

    auto* right = new QVBoxLayout;
    right->setContentsMargins(0, 0, 0, 0);
    right->setSpacing(0);
    BuildApiPanel();
    right->addWidget(PageControl1);
    PageControl2 = Named(new QTabWidget(central), "PageControl2");
    TabSheetChat = AddPage(PageControl2, "TabSheetChat", QStringLiteral("Chat"));
    TabSheetLog = AddPage(PageControl2, "TabSheetLog", QStringLiteral("Conversation Log"));
    TabSheetImage = AddPage(PageControl2, "TabSheetImage", QStringLiteral("Image"));
    TabSheetSpeech = AddPage(PageControl2, "TabSheetSpeech", QStringLiteral("Text To Speech "));
    TabSheetVideo = AddPage(PageControl2, "TabSheetVideo", QStringLiteral("Video"));
    TabSheetEditImage = AddPage(PageControl2, "TabSheetEditImage", QStringLiteral("Edit Image"));
    BuildChatPage();
    BuildLogPage();
    BuildImagePage();
    BuildSpeechPage();
    BuildVideoPage();
    BuildEditImagePage();
    PageControl2->setCurrentWidget(TabSheetChat);
    right->addWidget(PageControl2, 1);
    row->addLayout(right, 1);
    setCentralWidget(central);

    StatusBar1 = Named(statusBar(), "StatusBar1");
    StatusPanel1 = MakeLabel(QString(), "StatusPanel1", StatusBar1);
    StatusPanel1->setFixedWidth(150);
    StatusBar1->addWidget(StatusPanel1);

    // The client area (below the menu bar) is 709 x 520, centred on the screen.
    resize(kClientWidth, kClientHeight + menuBar()->sizeHint().height());
    if (const QScreen* screen = this->screen())
        move(screen->availableGeometry().center() - rect().center());
}

void TAppForm::BuildMenus() {
    QMenuBar* bar = menuBar();
    auto addAction = [](QMenu* menu, const QString& text, const char* name,
                        const QString& picture = QString()) {
        QAction* action = menu->addAction(text);
        action->setObjectName(QLatin1String(name));
        if (!picture.isEmpty())
            action->setIcon(Picture(picture));
        return action;
    };

    File1 = Named(bar->addMenu(QStringLiteral("File")), "File1");
    Clear1 = addAction(File1, QStringLiteral("New Session"), "Clear1", QStringLiteral("new"));
    Clear1->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_N));
    Load1 = addAction(File1, QStringLiteral("Load..."), "Load1", QStringLiteral("open"));
    Load1->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_O));
    Save1 = addAction(File1, QStringLiteral("Save..."), "Save1", QStringLiteral("save"));
    Save1->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_S));
    File1->addSeparator();
    Exit1 = addAction(File1, QStringLiteral("Exit"), "Exit1", QStringLiteral("exit"));
    Exit1->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_W));

    View1 = Named(bar->addMenu(QStringLiteral("View")), "View1");
    Settings1 =
        addAction(View1, QStringLiteral("API Settings"), "Settings1", QStringLiteral("settings"));
    Settings1->setCheckable(true);

    Options1 = Named(bar->addMenu(QStringLiteral("Options")), "Options1");
    Chat1 = Named(Options1->addMenu(QStringLiteral("Chat")), "Chat1");
    EnterkeyclicksSendbutton1 = addAction(Chat1, QStringLiteral("Enter Key Clicks Send Button"),
                                          "EnterkeyclicksSendbutton1");
    EnterkeyclicksSendbutton1->setCheckable(true);
    SaveLogs1 = addAction(Chat1, QStringLiteral("Save Logs"), "SaveLogs1");
    SaveLogs1->setCheckable(true);
    Options1->addSeparator();
    ResettoDefaults1 = addAction(Options1, QStringLiteral("Reset to Defaults..."),
                                 "ResettoDefaults1", QStringLiteral("reset"));

    Help1 = Named(bar->addMenu(QStringLiteral("Help")), "Help1");
    Help2 = addAction(Help1, QStringLiteral("Online Help"), "Help2", QStringLiteral("help"));
    Help2->setShortcut(QKeySequence(Qt::Key_F1));
    Help1->addSeparator();
    UpdateNotifications1 = addAction(Help1, QStringLiteral("Update Notifications"),
                                     "UpdateNotifications1", QStringLiteral("bell"));
    UpdateNotifications1->setCheckable(true);
    UpdateNotifications1->setChecked(true);
    Help1->addSeparator();
    SendFeedback1 = addAction(Help1, QStringLiteral("Send &Feedback..."), "SendFeedback1",
                              QStringLiteral("feedback"));
    About1 = addAction(Help1, QStringLiteral("&About..."), "About1", QStringLiteral("about"));

    // Enabled by the update check once it has finished (or found notifications off).
    UpdateNotifications1->setEnabled(false);
}

void TAppForm::BuildLeftBar() {
    PanelLeft = Named(new QWidget(this), "PanelLeft");
    PanelLeft->setFixedWidth(86);
    PanelLeft->setAutoFillBackground(true);
    QPalette palette = PanelLeft->palette();
    palette.setColor(QPalette::Window, QColor(106, 106, 106));
    palette.setColor(QPalette::ButtonText, Qt::white);
    PanelLeft->setPalette(palette);

    auto* column = new QVBoxLayout(PanelLeft);
    column->setContentsMargins(3, 3, 3, 3);
    column->setSpacing(2);
    auto makeButton = [this, column](const QString& caption, const char* name, int picture) {
        auto* button = Named(new QToolButton(PanelLeft), name);
        button->setText(caption);
        button->setToolTip(caption);
        button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
        button->setIcon(ModeImages.at(picture));
        button->setIconSize(QSize(48, 48));
        button->setFixedSize(80, 90);
        button->setAutoRaise(true);
        button->setCursor(Qt::PointingHandCursor);
        column->addWidget(button, 0, Qt::AlignHCenter);
        return button;
    };
    Button1 = makeButton(QStringLiteral("Chat"), "Button1", 0);
    Button2 = makeButton(QStringLiteral("Image"), "Button2", 3);
    Button13 = makeButton(QStringLiteral("Audio"), "Button13", 5);
    Button7 = makeButton(QStringLiteral("Video"), "Button7", 7);
    column->addStretch(1);
}

void TAppForm::BuildApiPanel() {
    PageControl1 = Named(new QTabWidget(this), "PageControl1");
    PageControl1->setFixedHeight(170);
    TabSheetApi = AddPage(PageControl1, "TabSheetApi", ServiceDomainName() + " Settings");
    PageControl1->setVisible(false);

    auto* grid = new QGridLayout(TabSheetApi);
    grid->setContentsMargins(8, 6, 8, 6);
    grid->setVerticalSpacing(4);

    Label1 = MakeLabel(QStringLiteral("API Key:"), "Label1", TabSheetApi);
    Edit1 = Named(new QLineEdit(TabSheetApi), "Edit1");
    Edit1->setEchoMode(QLineEdit::Password);
    Button4 = Named(
        new QPushButton(Picture(QStringLiteral("key")), QStringLiteral("Get API Key"), TabSheetApi),
        "Button4");
    grid->addWidget(Label1, 0, 0);
    grid->addWidget(Edit1, 0, 1, 1, 2);
    grid->addWidget(Button4, 0, 3);

    Label2 = MakeLabel(QStringLiteral("Chat Model:"), "Label2", TabSheetApi);
    ComboBoxChatModel = MakeEditableList("ComboBoxChatModel", ChatModelPresets(), TabSheetApi);
    grid->addWidget(Label2, 1, 0);
    grid->addWidget(ComboBoxChatModel, 1, 1, 1, 3);

    Label6 = MakeLabel(QStringLiteral("Image Model:"), "Label6", TabSheetApi);
    ComboBoxImageModel = MakeEditableList("ComboBoxImageModel", kImageModels, TabSheetApi);
    grid->addWidget(Label6, 2, 0);
    grid->addWidget(ComboBoxImageModel, 2, 1, 1, 3);

    Label3 = MakeLabel(QStringLiteral("Temperature:"), "Label3", TabSheetApi);
    Edit2 = Named(new QLineEdit(QStringLiteral("0.75"), TabSheetApi), "Edit2");
    Edit2->setToolTip(QStringLiteral("Randomness value must be between 0 and 1"));
    Edit2->setFixedWidth(80);
    grid->addWidget(Label3, 3, 0);
    grid->addWidget(Edit2, 3, 1, Qt::AlignLeft);

    Label5 = MakeLabel(QStringLiteral("Max Tokens:"), "Label5", TabSheetApi);
    SpinEdit1 = Named(new WholeNumberBox(1, kMaxTokens, TabSheetApi), "SpinEdit1");
    SpinEdit1->SetValue(1000);
    SpinEdit1->setFixedWidth(80);
    Label4 = MakeLabel(QStringLiteral("750 Words"), "Label4", TabSheetApi);
    auto* tokensRow = new QHBoxLayout;
    tokensRow->setSpacing(6);
    tokensRow->addWidget(SpinEdit1);
    tokensRow->addWidget(Label4);
    tokensRow->addStretch(1);
    grid->addWidget(Label5, 4, 0);
    grid->addLayout(tokensRow, 4, 1, 1, 3);

    grid->setColumnStretch(1, 1);
    grid->setRowStretch(5, 1);
}

void TAppForm::BuildChatPage() {
    auto* layout = new QVBoxLayout(TabSheetChat);
    layout->setContentsMargins(0, 0, 0, 0);
    Splitter1 = Named(new QSplitter(Qt::Vertical, TabSheetChat), "Splitter1");
    Splitter1->setOpaqueResize(true);
    Splitter1->setChildrenCollapsible(false);

    auto* band = Named(new QWidget(Splitter1), "PanelPrompt");
    auto* bandRow = new QHBoxLayout(band);
    bandRow->setContentsMargins(0, 0, 0, 0);
    bandRow->setSpacing(0);
    Memo1 = MakeMemo("Memo1", band);
    Button3 = MakeSendButton("Button3", band);
    bandRow->addWidget(Memo1, 1);
    bandRow->addWidget(Button3);

    Memo2 = MakeMemo("Memo2", Splitter1);
    Memo2->setReadOnly(true);
    QPalette palette = Memo2->palette();
    palette.setColor(QPalette::Base, palette.color(QPalette::Button));
    Memo2->setPalette(palette);

    Splitter1->addWidget(band);
    Splitter1->addWidget(Memo2);
    Splitter1->setStretchFactor(1, 1);
    Splitter1->setSizes({70, kClientHeight});
    layout->addWidget(Splitter1);
}

void TAppForm::BuildLogPage() {
    auto* layout = new QVBoxLayout(TabSheetLog);
    layout->setContentsMargins(0, 0, 0, 0);
    SynEdit1 = Named(new TLogView(TabSheetLog), "SynEdit1");
    layout->addWidget(SynEdit1);
}

void TAppForm::BuildImagePage() {
    auto* layout = new QVBoxLayout(TabSheetImage);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* band = Named(new QWidget(TabSheetImage), "PanelImagePrompt");
    band->setFixedHeight(70);
    auto* bandRow = new QHBoxLayout(band);
    bandRow->setContentsMargins(0, 0, 0, 0);
    bandRow->setSpacing(4);
    Memo3 = MakeMemo("Memo3", band);
    bandRow->addWidget(Memo3, 1);

    auto* sizes = new QGridLayout;
    sizes->setVerticalSpacing(2);
    LabelImageWidth = MakeLabel(QStringLiteral("Image Width:"), "LabelImageWidth", band);
    SpinEditWidth = Named(new WholeNumberBox(1, kMaxImageSide, band), "SpinEditWidth");
    SpinEditWidth->SetValue(1024);
    LabelImageHeight = MakeLabel(QStringLiteral("Image Height:"), "LabelImageHeight", band);
    SpinEditHeight = Named(new WholeNumberBox(1, kMaxImageSide, band), "SpinEditHeight");
    SpinEditHeight->SetValue(1024);
    SpinEditWidth->setFixedWidth(90);
    SpinEditHeight->setFixedWidth(90);
    sizes->addWidget(LabelImageWidth, 0, 0);
    sizes->addWidget(SpinEditWidth, 0, 1);
    sizes->addWidget(LabelImageHeight, 1, 0);
    sizes->addWidget(SpinEditHeight, 1, 1);
    bandRow->addLayout(sizes);
    Button5 = MakeSendButton("Button5", band);
    bandRow->addWidget(Button5);
    layout->addWidget(band);

    Image1 = MakePictureView("Image1", TabSheetImage);
    layout->addWidget(Image1, 1);
    Button6 = Named(
        new QPushButton(Picture(QStringLiteral("save")), QStringLiteral("Save..."), TabSheetImage),
        "Button6");
    Button6->setVisible(false);
    layout->addWidget(Button6);
}

void TAppForm::BuildSpeechPage() {
    auto* layout = new QVBoxLayout(TabSheetSpeech);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);

    auto* top = new QHBoxLayout;
    top->setSpacing(0);
    Memo4 = MakeMemo("Memo4", TabSheetSpeech);
    Button15 = MakeSendButton("Button15", TabSheetSpeech);
    top->addWidget(Memo4, 1);
    top->addWidget(Button15);
    layout->addLayout(top, 1);

    auto* choices = new QGridLayout;
    choices->setContentsMargins(4, 0, 4, 0);
    RadioButton1 =
        Named(new QRadioButton(QStringLiteral("Sample Voice:"), TabSheetSpeech), "RadioButton1");
    ComboBox5 = MakeList("ComboBox5", SampleVoices(), TabSheetSpeech);
    ComboBox5->setMaxVisibleItems(20);
    ComboBox5->setEnabled(false);
    RadioButton2 =
        Named(new QRadioButton(QStringLiteral("Clone Voice URL:"), TabSheetSpeech), "RadioButton2");
    RadioButton2->setChecked(true);
    Edit3 = Named(new QLineEdit(kSampleRecording, TabSheetSpeech), "Edit3");
    ComboBox1 = MakeList("ComboBox1", SpeechLanguages(), TabSheetSpeech);
    ComboBox1->setMaxVisibleItems(20);
    ComboBox1->setCurrentText(QStringLiteral("English [en]"));
    choices->addWidget(RadioButton1, 0, 0);
    choices->addWidget(ComboBox5, 0, 1, Qt::AlignLeft);
    choices->addWidget(RadioButton2, 1, 0);
    choices->addWidget(Edit3, 1, 1);
    choices->addWidget(ComboBox1, 1, 2);
    choices->setColumnStretch(1, 1);
    layout->addLayout(choices);

    Panel6 = MakePlayBar("Panel6", Button19, "Button19", Button16, "Button16", TabSheetSpeech);
    layout->addWidget(Panel6);
}

void TAppForm::BuildVideoPage() {
    auto* layout = new QVBoxLayout(TabSheetVideo);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);

    auto* fields = new QGridLayout;
    fields->setContentsMargins(4, 4, 0, 0);
    fields->setHorizontalSpacing(4);
    LabelVideoImage = MakeLabel(QStringLiteral("Image:"), "LabelVideoImage", TabSheetVideo);
    Edit4 = Named(new QLineEdit(kSamplePicture, TabSheetVideo), "Edit4");
    LabelVideoPrompt = MakeLabel(QStringLiteral("Prompt:"), "LabelVideoPrompt", TabSheetVideo);
    LabelVideoPrompt->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    Memo5 = MakeMemo("Memo5", TabSheetVideo);
    Memo5->setPlainText(QStringLiteral("The girl talks"));
    Button10 = MakeSendButton("Button10", TabSheetVideo);
    fields->addWidget(LabelVideoImage, 0, 0);
    fields->addWidget(Edit4, 0, 1);
    fields->addWidget(LabelVideoPrompt, 1, 0);
    fields->addWidget(Memo5, 1, 1);
    fields->addWidget(Button10, 0, 2, 2, 1);
    fields->setColumnStretch(1, 1);
    fields->setRowStretch(1, 1);
    layout->addLayout(fields, 1);

    Panel7 = MakePlayBar("Panel7", Button8, "Button8", Button9, "Button9", TabSheetVideo);
    layout->addWidget(Panel7);
}

void TAppForm::BuildEditImagePage() {
    auto* layout = new QVBoxLayout(TabSheetEditImage);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* band = Named(new QWidget(TabSheetEditImage), "PanelEditPrompt");
    band->setFixedHeight(120);
    auto* grid = new QGridLayout(band);
    grid->setContentsMargins(4, 4, 0, 4);
    grid->setHorizontalSpacing(4);
    grid->setVerticalSpacing(2);
    LabelEditModel = MakeLabel(QStringLiteral("Model:"), "LabelEditModel", band);
    ComboBox2 =
        MakeList("ComboBox2",
                 {QStringLiteral("flux-kontext-pro"), QStringLiteral("flux-kontext-dev")}, band);
    LabelEditImage = MakeLabel(QStringLiteral("Image:"), "LabelEditImage", band);
    Edit6 = Named(new QLineEdit(kSamplePicture, band), "Edit6");
    Memo6 = MakeMemo("Memo6", band);
    Memo6->setPlainText(QStringLiteral("Make this a 90s cartoon"));
    Button11 = MakeSendButton("Button11", band);
    grid->addWidget(LabelEditModel, 0, 0);
    grid->addWidget(ComboBox2, 0, 1, Qt::AlignLeft);
    grid->addWidget(LabelEditImage, 1, 0);
    grid->addWidget(Edit6, 1, 1);
    grid->addWidget(Memo6, 2, 0, 1, 2);
    grid->addWidget(Button11, 0, 2, 3, 1);
    grid->setColumnStretch(1, 1);
    grid->setRowStretch(2, 1);
    layout->addWidget(band);

    Image2 = MakePictureView("Image2", TabSheetEditImage);
    layout->addWidget(Image2, 1);
    Button12 = Named(new QPushButton(Picture(QStringLiteral("save")), QStringLiteral("Save..."),
                                     TabSheetEditImage),
                     "Button12");
    Button12->setVisible(false);
    layout->addWidget(Button12);
}

// ---------------------------------------------------------------------------------
// Wiring

template <typename Sender, typename Signal>
void TAppForm::Handle(Sender* sender, Signal signal, void (TAppForm::*handler)()) {
    connect(sender, signal, this,
            [this, handler] { RunHandler([this, handler] { (this->*handler)(); }); });
}

void TAppForm::ConnectHandlers() {
    Handle(Button1, &QToolButton::clicked, &TAppForm::Button1Click);
    Handle(Button2, &QToolButton::clicked, &TAppForm::Button2Click);
    Handle(Button13, &QToolButton::clicked, &TAppForm::Button13Click);
    Handle(Button7, &QToolButton::clicked, &TAppForm::Button7Click);

    Handle(Button4, &QPushButton::clicked, &TAppForm::Button4Click);
    Handle(Edit1, &QLineEdit::textChanged, &TAppForm::Edit1Change);
    Handle(Edit2, &QLineEdit::textChanged, &TAppForm::Edit2Change);
    // The model fields' handlers run only when the user types or chooses, never
    // when the program sets their text.
    Handle(ComboBoxChatModel, &QComboBox::textActivated, &TAppForm::ComboBoxChatModelChange);
    Handle(ComboBoxChatModel->lineEdit(), &QLineEdit::textEdited,
           &TAppForm::ComboBoxChatModelChange);
    Handle(ComboBoxImageModel, &QComboBox::textActivated, &TAppForm::ComboBoxImageModelChange);
    Handle(ComboBoxImageModel->lineEdit(), &QLineEdit::textEdited,
           &TAppForm::ComboBoxImageModelChange);
    Handle(SpinEdit1, &WholeNumberBox::textChanged, &TAppForm::SpinEdit1Change);
    Handle(SpinEdit1, &WholeNumberBox::focusLost, &TAppForm::SpinEdit1Exit);
    Handle(SpinEditWidth, &WholeNumberBox::textChanged, &TAppForm::SpinEditWidthChange);
    Handle(SpinEditHeight, &WholeNumberBox::textChanged, &TAppForm::SpinEditHeightChange);

    Handle(Settings1, &QAction::triggered, &TAppForm::Settings1Click);
    Handle(Help2, &QAction::triggered, &TAppForm::Help2Click);
    Handle(Exit1, &QAction::triggered, &TAppForm::Exit1Click);
    Handle(ResettoDefaults1, &QAction::triggered, &TAppForm::ResettoDefaults1Click);
    Handle(SendFeedback1, &QAction::triggered, &TAppForm::SendFeedback1Click);
    Handle(About1, &QAction::triggered, &TAppForm::About1Click);
}

bool TAppForm::RunHandler(const std::function<void()>& handler) {
    return RunGuarded(this, handler);
}

// ---------------------------------------------------------------------------------
// Start-up

void TAppForm::FormCreate() {
    const QString programFile = QCoreApplication::applicationFilePath();

    AppGlobals values;
    const TEXEVersionData version = ReadVersionData(programFile);
    values.CompanyName = version.CompanyName;
    values.ProductName = version.ProductName;
    SetGlobals(values);

    const FileVersionNumber number = ReadFileVersionNumber(programFile);
    values.AppVersion = QString::asprintf("%d.%d", number.major, number.minor);
    SetGlobals(values);

    values.AppTitle = values.CompanyName + QStringLiteral(" - ") + values.ProductName;
    SetGlobals(values);
    setWindowTitle(values.AppTitle);

    values.DataFolder = ChooseDataFolder(clientFolder_, values.CompanyName, values.ProductName);
    SetGlobals(values);

    OpenSettingsFile(SettingsFile, values.DataFolder + QStringLiteral("settings.ini"));

    Memo4->setPlainText(kSpeechText);

    FillControlsFromSettings();

    // The log view applies its display options itself when it is created.
    LoadDailyLog();

    LoadLanguage(QString());

    SwitchMode(Mode::Chat);
}

void TAppForm::FillControlsFromSettings() {
    const StartupToken start = LoadStartupToken(SettingsFile, tokenStore_);
    if (start.cannotRemember)
        ReportTokenNotRemembered(start.storeError);
    if (!start.settingsError.isEmpty() && !settingsFailureReported_) {
        settingsFailureReported_ = true;
        ShowGeneralError(this, SettingsWriteFailure(start.settingsError));
    }
    // The store has just been asked: the same text is not written back to it.
    storedToken_ = start.token;
    Edit1->setText(start.token);

    Edit2->setText(SettingsFile.ReadString(kSettingsSection, QStringLiteral("Temperature"),
                                           QStringLiteral("0.1")));
    SpinEdit1->SetValue(SettingsFile.ReadInteger(kSettingsSection, QStringLiteral("Tokens"), 1000));
    SpinEditWidth->SetValue(
        SettingsFile.ReadInteger(kSettingsSection, QStringLiteral("ImageWidth"), 1024));
    SpinEditHeight->SetValue(
        SettingsFile.ReadInteger(kSettingsSection, QStringLiteral("ImageHeight"), 1024));

    const QString chatModel =
        SettingsFile.ReadString(kSettingsSection, QStringLiteral("ChatModel"), QString());
    if (!chatModel.isEmpty())
        ComboBoxChatModel->setEditText(chatModel);
    const QString imageModel =
        SettingsFile.ReadString(kSettingsSection, QStringLiteral("ImageModel"), QString());
    if (!imageModel.isEmpty())
        ComboBoxImageModel->setEditText(imageModel);

    EnterkeyclicksSendbutton1->setChecked(
        SettingsFile.ReadString(kSettingsSection, QStringLiteral("EnterKeyClicksSendButton"),
                                QString()) != QLatin1String("OFF"));
}

void TAppForm::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    // Restoring a minimised window is not showing it anew.
    if (!event->spontaneous())
        FormShow();
}

void TAppForm::FormShow() {
    // The status bar of a QMainWindow always stays below the other content.
    Memo1->setPlainText(QStringLiteral("Hello"));
    Memo3->setPlainText(QStringLiteral("A teddy bear on a skateboard in Paris"));
    Memo1->selectAll();
    Memo1->setFocus();
}

// ---------------------------------------------------------------------------------
// Helpers for the handlers

void TAppForm::SetStatusText(const QString& text) {
    StatusPanel1->setText(text);
}

QString TAppForm::StatusText() const {
    return StatusPanel1->text();
}

void TAppForm::ShowApiSettings() {
    Settings1->setChecked(true);
    PageControl1->setVisible(true);
}

void TAppForm::SwitchMode(Mode mode) {
    struct ModePages {
        Mode mode;
        QToolButton* button;
        QList<QWidget*> pages; // the first one becomes active
    };
    const ModePages modes[] = {
        {Mode::Chat, Button1, {TabSheetChat, TabSheetLog}},
        {Mode::Image, Button2, {TabSheetImage, TabSheetEditImage}},
        {Mode::Audio, Button13, {TabSheetSpeech}},
        {Mode::Video, Button7, {TabSheetVideo}},
    };
    // Show the new tabs first, so that hiding the others never has to pick a page.
    for (const ModePages& entry : modes)
        if (entry.mode == mode)
            for (QWidget* page : entry.pages)
                PageControl2->setTabVisible(PageControl2->indexOf(page), true);
    for (int index = 0; index < 4; ++index) {
        const ModePages& entry = modes[index];
        const bool active = entry.mode == mode;
        if (active)
            PageControl2->setCurrentWidget(entry.pages.first());
        entry.button->setIcon(ModeImages.at(2 * index + (active ? 0 : 1)));
    }
    for (const ModePages& entry : modes)
        if (entry.mode != mode)
            for (QWidget* page : entry.pages)
                PageControl2->setTabVisible(PageControl2->indexOf(page), false);
}

void TAppForm::WriteSetting(const QString& key, const QString& value) {
    if (!SettingsFile.IsOpen())
        return;
    if (SettingsFile.WriteString(kSettingsSection, key, value) || settingsFailureReported_)
        return;
    settingsFailureReported_ = true;
    throw Error(SettingsWriteFailure(SettingsFile.LastError()));
}

void TAppForm::WriteNumberSetting(const QString& key, qint64 value) {
    WriteSetting(key, QString::number(value));
}

void TAppForm::ReportTokenNotRemembered(const QString& storeError) {
    if (tokenFailureReported_)
        return;
    tokenFailureReported_ = true;
    QString text = QStringLiteral(
        "The API token cannot be remembered on this computer, because no secure storage "
        "for secrets is available. It is kept only until the program ends.");
    if (!storeError.isEmpty())
        text += QStringLiteral("\r\r") + storeError;
    // Told once the window is up, over it, rather than in a box of its own before the
    // window appears; the start-up steps after this one run on meanwhile.
    QTimer::singleShot(0, this, [this, text] {
        messages_->ShowMessage(text, AppTitle(), MessageDisplay::Icon::Warning);
    });
}

// ---------------------------------------------------------------------------------
// Handlers

void TAppForm::Button1Click() {
    SwitchMode(Mode::Chat);
}
void TAppForm::Button2Click() {
    SwitchMode(Mode::Image);
}
void TAppForm::Button13Click() {
    SwitchMode(Mode::Audio);
}
void TAppForm::Button7Click() {
    SwitchMode(Mode::Video);
}

void TAppForm::Settings1Click() {
    PageControl1->setVisible(Settings1->isChecked());
}

void TAppForm::Button4Click() {
    // The shell's refusal is not reported.
    if (DesktopShell* shell = Desktop().shell)
        shell->OpenUrl(ReplicateWebBase() + QStringLiteral("/account/api-tokens"));
}

void TAppForm::Edit1Change() {
    // Writing to the secret store waits for it; a change made meanwhile is picked up
    // by the write loop that is already running instead of starting a second one.
    pendingToken_ = Edit1->text();
    if (tokenWriteRunning_)
        return;
    tokenWriteRunning_ = true;
    const auto done = qScopeGuard([this] { tokenWriteRunning_ = false; });
    while (!storedToken_ || *storedToken_ != pendingToken_) {
        const QString token = pendingToken_;
        QString error;
        const TokenStore::Result result =
            token.isEmpty() ? tokenStore_.Remove(error) : tokenStore_.Write(token, error);
        if (result == TokenStore::Result::Unavailable) {
            // The field keeps the token for this run.
            storedToken_.reset();
            ReportTokenNotRemembered(error);
            return;
        }
        storedToken_ = token;
    }
}

void TAppForm::Edit2Change() {
    WriteSetting(QStringLiteral("Temperature"), Edit2->text());
}

void TAppForm::ComboBoxChatModelChange() {
    WriteSetting(QStringLiteral("ChatModel"), ComboBoxChatModel->currentText());
}

void TAppForm::ComboBoxImageModelChange() {
    WriteSetting(QStringLiteral("ImageModel"), ComboBoxImageModel->currentText());
}

void TAppForm::SpinEdit1Change() {
    const qint64 value = SpinEdit1->Number().value_or(1);
    Label4->setText(QString::number(WordsForTokens(value)) + QStringLiteral(" words"));
    WriteNumberSetting(QStringLiteral("Tokens"), value);
}

void TAppForm::SpinEdit1Exit() {
    const std::optional<qint64> value = SpinEdit1->Number();
    if (!value || *value == -1)
        SpinEdit1->SetValue(kMaxTokens);
}

void TAppForm::SpinEditWidthChange() {
    WriteNumberSetting(QStringLiteral("ImageWidth"), SpinEditWidth->Number().value_or(1));
}

void TAppForm::SpinEditHeightChange() {
    WriteNumberSetting(QStringLiteral("ImageHeight"), SpinEditHeight->Number().value_or(1));
}

void TAppForm::Help2Click() {
    // The shell's refusal is not reported.
    if (DesktopShell* shell = Desktop().shell)
        shell->OpenUrl(HelpBaseAddress() + QStringLiteral("/help/") + HelpSlug(ProductName()) +
                       QStringLiteral("/"));
}

void TAppForm::Exit1Click() {
    QCoreApplication::quit();
}

void TAppForm::ResettoDefaults1Click() {
    const QMessageBox::StandardButton answer = AskWithButtons(
        TranslateText(QStringLiteral("Restart Application?")), DialogKind::Confirmation,
        QMessageBox::Yes | QMessageBox::No, TranslateText(QStringLiteral("Confirmation")),
        {TranslateText(QStringLiteral("Yes")), TranslateText(QStringLiteral("No"))}, this);
    if (answer != QMessageBox::Yes)
        return;

    if (!DataFolder().isEmpty()) {
        const QString path = DataFolder() + QStringLiteral("settings.ini");
        QFile file(path);
        if (file.exists() && !file.remove())
            throw Error(QStringLiteral("The settings file %1 could not be deleted: %2")
                            .arg(QDir::toNativeSeparators(path), file.errorString()));
    }
    // From here on nothing may write the settings again, or the new copy would not
    // start with the defaults.
    SettingsFile = larkspan::SettingsFile();
    QString error;
    tokenStore_.Remove(error); // without a working store no token was remembered
    storedToken_.reset();

    QCoreApplication::processEvents();

    // The settings are gone and this window no longer writes any: it ends in every
    // case, after saying so when the new copy could not be started.
    DesktopShell* shell = Desktop().shell;
    if (!shell || !shell->StartProgram(QCoreApplication::applicationFilePath(), {}))
        ShowGeneralError(this, QStringLiteral("The program could not be started again. "
                                              "Please start it yourself."));
    QCoreApplication::quit();
}

// ---------------------------------------------------------------------------------
// Chat: sending, following a prediction, the conversation log, sessions

namespace {

const QString kStatusProcessing = QStringLiteral("processing");
const QString kStatusFailed = QStringLiteral("failed");
const QString kStatusSucceeded = QStringLiteral("succeeded");
const QString kAnyFileFilter = QStringLiteral("Any File (*.*)|*.*");

// The messages of the prediction service's client: the desktop's message display when
// one is installed, else a message box over the window. Either way on the event thread.
class WindowMessages : public MessageDisplay {
public:
    explicit WindowMessages(QWidget* window) : window_(window) {}
    void ShowMessage(const QString& text, const QString& caption, Icon icon) override {
        if (MessageDisplay* display = Desktop().messages) {
            display->ShowMessage(text, caption, icon);
            return;
        }
        MessageBoxDisplay(window_).ShowMessage(text, caption, icon);
    }

private:
    QWidget* window_;
};

// A made-up token that only the local stand-in service accepts; the demo fills it in.
const QString kDemoToken = QStringLiteral("r8_demo_token_not_a_secret");

bool IsLoopbackAddress(const QString& address) {
    const QString host = QUrl(address).host();
    return host == QLatin1String("127.0.0.1") || host == QLatin1String("::1") ||
           host == QLatin1String("localhost");
}

} // namespace

void TAppForm::BuildChatServices() {
    curl_ = std::make_unique<CurlTransport>();
    transport_ = std::make_unique<WindowTransport>(*curl_);
    messages_ = std::make_unique<WindowMessages>(this);
    client_ = std::make_unique<PredictionClient>(*transport_, *messages_);
    SaveDialog1 = new FileDialog(FileDialog::Kind::Save, this);
    OpenDialog1 = new FileDialog(FileDialog::Kind::Open, this);
    MediaPlayer1 = Named(new AudioPlayer(this), "MediaPlayer1");
}

void TAppForm::ConnectChatHandlers() {
    Handle(Button3, &QPushButton::clicked, &TAppForm::Button3Click);
    Handle(TimerReplicate, &QTimer::timeout, &TAppForm::TimerReplicateTimer);
    Handle(Clear1, &QAction::triggered, &TAppForm::Clear1Click);
    Handle(Load1, &QAction::triggered, &TAppForm::Load1Click);
    Handle(Save1, &QAction::triggered, &TAppForm::Save1Click);
    Handle(EnterkeyclicksSendbutton1, &QAction::triggered,
           &TAppForm::EnterkeyclicksSendbutton1Click);
    Handle(SaveLogs1, &QAction::triggered, &TAppForm::SaveLogs1Click);
    // The File commands work from anywhere in the window, whatever mode is shown.
    for (QAction* action : {Clear1, Load1, Save1})
        action->setShortcutContext(Qt::WindowShortcut);
    Memo1->installEventFilter(this);
}

void TAppForm::ApplyDemoMode() {
    if (qEnvironmentVariable("LARKSPAN_DEMO") != QLatin1String("1"))
        return;
    setWindowTitle(windowTitle() + QStringLiteral(" (demo)"));
    auto* note = MakeLabel(QStringLiteral("Demo: local stand-in service"), "DemoNote", StatusBar1);
    StatusBar1->addPermanentWidget(note);
    // Only a service on this computer gets the made-up token.
    // It fills the field for this run only and is never written to the secret store.
    if (Edit1->text().isEmpty() && IsLoopbackAddress(ReplicateApiBase())) {
        storedToken_ = kDemoToken;
        Edit1->setText(kDemoToken);
    }
}

void TAppForm::ShowNotice(const QString& text, const QString& caption, MessageDisplay::Icon icon) {
    messages_->ShowMessage(text, caption, icon);
}

void TAppForm::PlayDefaultSound() {
    if (SystemSound* sound = Desktop().sound)
        sound->Play();
    else
        QApplication::beep();
}

int TAppForm::MaxTokensValue() const {
    const qint64 value = SpinEdit1->Number().value_or(1);
    return static_cast<int>(std::clamp<qint64>(value, 1, kMaxTokens));
}

bool TAppForm::BeginSend(QPlainTextEdit* promptBox) {
    // Writing the field runs its change handler, which stores the trimmed token.
    const QString token = TrimText(Edit1->text());
    if (token != Edit1->text())
        Edit1->setText(token);

    if (Edit1->text().isEmpty()) {
        ShowApiSettings();
        Edit1->setFocus();
        ShowNotice(QStringLiteral("Please enter your credentials for ") + ServiceDomainName(),
                   TranslateText(QStringLiteral("CREDENTIALS")), MessageDisplay::Icon::Information);
        return false;
    }
    if (promptBox->document()->isEmpty()) {
        promptBox->setFocus();
        ShowNotice(QStringLiteral("Please enter any text."),
                   TranslateText(QStringLiteral("WARNING")), MessageDisplay::Icon::Warning);
        return false;
    }
    QApplication::setOverrideCursor(Qt::BusyCursor);
    QCoreApplication::processEvents();
    return true;
}

TReplicateResponse TAppForm::SubmitPrediction(const QString& endpoint, const QString& body,
                                              JobKind kind) {
    SetStatusText(QStringLiteral("Requesting..."));
    const TReplicateResponse response = client_->CreatePrediction(endpoint, Edit1->text(), body);
    SetStatusText(response.FStatus);
    if (!response.FStatus.isEmpty()) {
        SetStatusText(QStringLiteral("Requested. Please Wait..."));
        if (response.FStatus == QLatin1String("starting"))
            StartJob(response.FID, kind);
    }
    return response;
}

void TAppForm::StartJob(const QString& id, JobKind kind) {
    Job.id = id;
    Job.kind = kind;
    // QTimer::start() would restart a running timer and so shift its rhythm.
    if (!id.isEmpty() && !TimerReplicate->isActive())
        TimerReplicate->start();
}

void TAppForm::Button3Click() {
    if (!BeginSend(Memo1))
        return;
    const auto restorePointer = qScopeGuard([] { QApplication::restoreOverrideCursor(); });

    const QString prompt = BoxText(Memo1);
    LogPrompt(prompt);
    const PredictionRequest request =
        ChatRequest(ComboBoxChatModel->currentText(), prompt, Edit2->text(), MaxTokensValue());
    const TReplicateResponse response =
        SubmitPrediction(request.endpoint, request.body, JobKind::Chat);
    if (!response.FStatus.isEmpty()) {
        // Typing the next prompt replaces this one.
        Memo1->selectAll();
        Memo1->setFocus();
    }
}

void TAppForm::TimerReplicateTimer() {
    // A tick that falls due while another request of the window is under way (a SEND)
    // is skipped. The timer itself never fires again while its own tick still runs,
    // waiting for the service or for a message to be dismissed.
    // Likewise while the speech player is opening its file.
    if (transport_->InFlight() || MediaPlayer1->Opening())
        return;

    // The tick keeps to the job it started with, even if a SEND replaces it meanwhile.
    const PredictionJob job = Job;
    const QString raw = client_->FetchPrediction(Edit1->text(), job.id);
    const PollState poll = ParsePoll(raw, job.kind);
    if (poll.hasStatus) {
        // The answer grows in the box while the model writes.
        if (job.kind == JobKind::Chat)
            Memo2->setPlainText(poll.output);
        if (poll.status == kStatusProcessing) {
            SetStatusText(QStringLiteral("Processing..."));
        } else if (poll.status == kStatusFailed) {
            TimerReplicate->stop();
            SetStatusText(QStringLiteral("Failed!"));
            QCoreApplication::processEvents();
            Memo2->setPlainText(FailureText(raw));
        } else if (poll.status == kStatusSucceeded) {
            TimerReplicate->stop();
            SetStatusText(QStringLiteral("Succeeded"));
            QCoreApplication::processEvents();
            switch (job.kind) {
            case JobKind::Chat:
                CompleteChatJob();
                break;
            case JobKind::Image:
                CompleteImageJob(poll.output);
                break;
            case JobKind::ImageEdit:
                CompleteImageEditJob(poll.output);
                break;
            case JobKind::Audio:
                CompleteAudioJob(poll.output);
                break;
            case JobKind::Video:
                CompleteVideoJob(poll.output);
                break;
            }
        }
    }
    if (raw == PredictionClient::kFetchErrorMarker) {
        Memo2->setPlainText(QStringLiteral("ERROR"));
        TimerReplicate->stop();
    }
}

void TAppForm::CompleteChatJob() {
    LogAnswer(BoxText(Memo2));
    PlayDefaultSound();
}

void TAppForm::CompleteImageJob(const QString& output) {
    CompletePictureJob(output, Image1, Button6);
}

void TAppForm::CompleteImageEditJob(const QString& output) {
    CompletePictureJob(output, Image2, Button12);
}

void TAppForm::CompleteAudioJob(const QString& output) {
    CompleteFileJob(output, QStringLiteral("temp.wav"), Panel6);
}

void TAppForm::CompleteVideoJob(const QString& output) {
    CompleteFileJob(output, QStringLiteral("temp.mp4"), Panel7);
}

void TAppForm::LogPrompt(const QString& prompt) {
    SynEdit1->LogPrompt(prompt);
}

void TAppForm::LogAnswer(const QString& answer) {
    SynEdit1->LogAppendAnswer(answer);
    SaveDailyLog();
}

void TAppForm::SaveDailyLog() {
    if (!SaveLogs1->isChecked())
        return;
    const QString folder =
        SettingsFile.ReadString(kSettingsSection, QStringLiteral("LogDirectory"), QString());
    if (folder.isEmpty())
        return;
    // The date of this moment: after midnight the whole log goes into the new day's file.
    SaveDailyLogFile(DailyLogPath(folder, QDate::currentDate()), SynEdit1->Lines());
}

void TAppForm::LoadDailyLog() {
    const QString folder =
        SettingsFile.ReadString(kSettingsSection, QStringLiteral("LogDirectory"), QString());
    if (folder.isEmpty() || !IsFolderWritable(folder))
        return;
    SaveLogs1->setChecked(true);
    const QString path = DailyLogPath(folder, QDate::currentDate());
    if (QFileInfo::exists(path))
        SynEdit1->SetLines(LoadLogText(path));
}

void TAppForm::SaveLogs1Click() {
    // The menu has already toggled the tick: unticked now means the option was on.
    if (!SaveLogs1->isChecked()) {
        WriteSetting(QStringLiteral("LogDirectory"), QString());
        return;
    }
    // The option stays off unless a folder is confirmed.
    SaveLogs1->setChecked(false);
    const std::optional<QString> folder = ChooseFolder(this, LastLogFolder);
    if (!folder)
        return;
    LastLogFolder = *folder;
    SaveLogs1->setChecked(true);
    WriteSetting(QStringLiteral("LogDirectory"), *folder);
}

void TAppForm::Clear1Click() {
    Memo2->clear();
}

void TAppForm::Load1Click() {
    OpenDialog1->SetDefaultExt(QStringLiteral("txt"));
    OpenDialog1->SetFilter(kAnyFileFilter);
    if (!OpenDialog1->Execute())
        return;
    // Read first: a file that cannot be read leaves the box as it was.
    const QString text = ReadTextFile(OpenDialog1->FileName());
    Memo1->setPlainText(WithCrLfLineBreaks(text));
}

void TAppForm::Save1Click() {
    SaveDialog1->SetDefaultExt(QStringLiteral("txt"));
    SaveDialog1->SetFilter(kAnyFileFilter);
    if (!SaveDialog1->Execute())
        return;
    if (PageControl2->currentWidget() == TabSheetChat)
        SaveTextFile(SaveDialog1->FileName(), BoxText(Memo2));
    else
        SaveTextFile(SaveDialog1->FileName(), JoinLogLines(SynEdit1->Lines()));
}

void TAppForm::EnterkeyclicksSendbutton1Click() {
    // The menu has already toggled the tick.
    WriteSetting(QStringLiteral("EnterKeyClicksSendButton"), EnterkeyclicksSendbutton1->isChecked()
                                                                 ? QStringLiteral("ON")
                                                                 : QStringLiteral("OFF"));
}

bool TAppForm::Memo1KeyPress(QKeyEvent* event) {
    // Enter, with or without Shift; other keys and combinations reach the box.
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    const Qt::KeyboardModifiers modifiers =
        event->modifiers() & ~(Qt::KeypadModifier | Qt::ShiftModifier);
    if (!enter || modifiers != Qt::NoModifier || !EnterkeyclicksSendbutton1->isChecked())
        return false;
    Button3->click();
    return true;
}

bool TAppForm::eventFilter(QObject* watched, QEvent* event) {
    // A play bar that changes its width (its page shown or the window resized) places
    // its buttons anew.
    if ((watched == Panel6 || watched == Panel7) && event->type() == QEvent::Resize) {
        RunHandler([this] { FormResize(); });
        return false;
    }
    if (watched == Memo1 && event->type() == QEvent::KeyPress) {
        bool consumed = false;
        RunHandler([&] { consumed = Memo1KeyPress(static_cast<QKeyEvent*>(event)); });
        return consumed;
    }
    return QMainWindow::eventFilter(watched, event);
}

void TAppForm::resizeEvent(QResizeEvent* event) {
    QMainWindow::resizeEvent(event);
    RunHandler([this] { FormResize(); });
}

void TAppForm::closeEvent(QCloseEvent* event) {
    // A close asked for while a request is under way waits for it, like user input.
    if (transport_ && transport_->InFlight()) {
        event->ignore();
        QTimer::singleShot(100, this, [this] { close(); });
        return;
    }
    QMainWindow::closeEvent(event);
}

// ---------------------------------------------------------------------------------
// Pictures, speech and video

namespace {

const QString kPictureFilter = QStringLiteral("PNG File (*.png)|*.png");
const QString kSpeechFilter = QStringLiteral("Wav File (*.wav)|*.wav");
const QString kClipFilter = QStringLiteral("MP4 File (*.mp4)|*.mp4");
// The right margin of each Play button in its bar.
constexpr int kPlayButtonMargin = 0;

} // namespace

void TAppForm::ConnectMediaHandlers() {
    Handle(Button5, &QPushButton::clicked, &TAppForm::Button5Click);
    Handle(Button11, &QPushButton::clicked, &TAppForm::Button11Click);
    Handle(Button15, &QPushButton::clicked, &TAppForm::Button15Click);
    Handle(Button10, &QPushButton::clicked, &TAppForm::Button10Click);
    Handle(RadioButton1, &QRadioButton::clicked, &TAppForm::RadioButton1Click);
    Handle(RadioButton2, &QRadioButton::clicked, &TAppForm::RadioButton2Click);
    Handle(Button19, &QPushButton::clicked, &TAppForm::Button19Click);
    Handle(Button8, &QPushButton::clicked, &TAppForm::Button8Click);
    Handle(Button16, &QPushButton::clicked, &TAppForm::Button16Click);
    Handle(Button9, &QPushButton::clicked, &TAppForm::Button9Click);
    Handle(Button6, &QPushButton::clicked, &TAppForm::Button6Click);
    Handle(Button12, &QPushButton::clicked, &TAppForm::Button12Click);
    Panel6->installEventFilter(this);
    Panel7->installEventFilter(this);
}

void TAppForm::SendMediaRequest(QPlainTextEdit* promptBox, JobKind kind,
                                const std::function<PredictionRequest(const QString&)>& request) {
    if (!BeginSend(promptBox))
        return;
    const auto restorePointer = qScopeGuard([] { QApplication::restoreOverrideCursor(); });
    // The picture modes start without an older picture file, so that a new result never
    // meets one.
    if (kind == JobKind::Image || kind == JobKind::ImageEdit)
        DeletePictureFiles();
    const PredictionRequest built = request(BoxText(promptBox));
    SubmitPrediction(built.endpoint, built.body, kind);
}

void TAppForm::DeletePictureFiles() {
    QFile::remove(DataFolder() + QStringLiteral("temp.png"));
    QFile::remove(DataFolder() + QStringLiteral("temp.webp"));
}

void TAppForm::Button5Click() {
    SendMediaRequest(Memo3, JobKind::Image, [this](const QString& prompt) {
        return ImageRequest(ComboBoxImageModel->currentText(), prompt,
                            SpinEditWidth->Number().value_or(1),
                            SpinEditHeight->Number().value_or(1));
    });
}

void TAppForm::Button11Click() {
    SendMediaRequest(Memo6, JobKind::ImageEdit, [this](const QString& prompt) {
        return ImageEditRequest(ComboBox2->currentIndex(), prompt, Edit6->text());
    });
}

void TAppForm::Button15Click() {
    SendMediaRequest(Memo4, JobKind::Audio, [this](const QString& text) {
        SpeechChoice choice;
        choice.sampleVoice = RadioButton1->isChecked();
        choice.voice = ComboBox5->currentText();
        choice.recordingAddress = Edit3->text();
        choice.language = ComboBox1->currentText();
        return SpeechRequest(choice, text);
    });
}

void TAppForm::Button10Click() {
    SendMediaRequest(Memo5, JobKind::Video,
                     [this](const QString& prompt) { return VideoRequest(Edit4->text(), prompt); });
}

void TAppForm::RadioButton1Click() {
    ComboBox5->setEnabled(true);
    Edit3->setEnabled(false);
    ComboBox1->setEnabled(false);
}

void TAppForm::RadioButton2Click() {
    ComboBox5->setEnabled(false);
    Edit3->setEnabled(true);
    ComboBox1->setEnabled(true);
}

void TAppForm::CompletePictureJob(const QString& output, PictureView* view,
                                  QPushButton* saveButton) {
    const QString address = TrimText(output);
    const QString file = DataFolder() + QStringLiteral("temp.png");
    if (!address.isEmpty())
        client_->DownloadToFile(address, file);
    if (QFileInfo::exists(file)) {
        view->SetPicture(LoadResultPicture(DataFolder()));
        saveButton->setVisible(true);
    }
    PlayDefaultSound();
}

void TAppForm::CompleteFileJob(const QString& output, const QString& fileName, QWidget* bar) {
    // The player lets go of the speech file before it is replaced.
    StopAudio();
    const QString file = DataFolder() + fileName;
    QFile::remove(file);
    const QString address = TrimText(output);
    if (!address.isEmpty())
        client_->DownloadToFile(address, file);
    if (QFileInfo::exists(file))
        bar->setVisible(true);
    PlayDefaultSound();
}

void TAppForm::Button19Click() {
    if (Button19->text() != QLatin1String("Play")) {
        StopAudio();
        return;
    }
    const QString file = DataFolder() + QStringLiteral("temp.wav");
    if (!QFileInfo::exists(file)) {
        PlayDefaultSound();
        return;
    }
    MediaPlayer1->Close();
    MediaPlayer1->SetFileName(file);
    MediaPlayer1->Open();
    MediaPlayer1->Play([this](AudioPlayer::Outcome outcome) {
        RunHandler([this, outcome] { NotifyProc(outcome); });
    });
    Button19->setText(QStringLiteral("Stop"));
    Button19->setIcon(Picture(QStringLiteral("stop")));
}

void TAppForm::StopAudio() {
    MediaPlayer1->Stop();
    MediaPlayer1->Close();
    Button19->setText(QStringLiteral("Play"));
    Button19->setIcon(Picture(QStringLiteral("play")));
}

void TAppForm::NotifyProc(AudioPlayer::Outcome outcome) {
    // A playback ended by Stop (or replaced by a new one) changes nothing further.
    if (outcome == AudioPlayer::Outcome::Successful)
        StopAudio();
}

void TAppForm::Button8Click() {
    const QString file = DataFolder() + QStringLiteral("temp.mp4");
    if (!QFileInfo::exists(file)) {
        PlayDefaultSound();
        return;
    }
    // Whether the desktop found an application for it is not checked.
    if (DesktopShell* shell = Desktop().shell)
        shell->OpenFile(file);
}

void TAppForm::SaveResultFile(const QString& fileName, const QString& extension,
                              const QString& filter) {
    const QString file = DataFolder() + fileName;
    if (!QFileInfo::exists(file)) {
        PlayDefaultSound();
        return;
    }
    SaveDialog1->SetDefaultExt(extension);
    SaveDialog1->SetFilter(filter);
    if (!SaveDialog1->Execute())
        return;
    // The dialog has asked before replacing a file; a failed copy is reported, since
    // the next result of the same kind would delete the only copy.
    CopyResultFile(file, SaveDialog1->FileName());
}

void TAppForm::Button16Click() {
    SaveResultFile(QStringLiteral("temp.wav"), QStringLiteral("wav"), kSpeechFilter);
}

void TAppForm::Button9Click() {
    SaveResultFile(QStringLiteral("temp.mp4"), QStringLiteral("mp4"), kClipFilter);
}

void TAppForm::SavePicture(const PictureView* view) {
    SaveDialog1->SetDefaultExt(QStringLiteral("png"));
    SaveDialog1->SetFilter(kPictureFilter);
    if (!SaveDialog1->Execute())
        return;
    // The picture the view holds, not the file in the data folder.
    SaveResultPicture(view->Picture(), SaveDialog1->FileName());
}

void TAppForm::Button6Click() {
    SavePicture(Image1);
}

void TAppForm::Button12Click() {
    SavePicture(Image2);
}

void TAppForm::FormResize() {
    if (!Panel6 || !Panel7)
        return;
    PlaceBarButtons(Panel6, Button19, Button16, Panel6->width() / 2 - 2 * kPlayButtonMargin);
    PlaceBarButtons(Panel7, Button8, Button9, Panel7->width() / 2 - 2 * kPlayButtonMargin);
}

} // namespace larkspan
