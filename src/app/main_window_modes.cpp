// The mode buttons and the tabs of the pages: each mode shows its own tabs only.

#include "app/main_window.h"

#include "app/app_globals.h"
#include "catalog/model_descriptions.h"
#include "modes/media_requests.h"
#include "pages/api_settings_panel.h"
#include "pages/model_tooltips.h"
#include "pages/page_context.h"
#include "pages/chat_page.h"
#include "pages/edit_image_page.h"
#include "pages/history_page.h"
#include "pages/image_page.h"
#include "pages/models_page.h"
#include "pages/speech_page.h"
#include "pages/video_page.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QPalette>
#include <QTabBar>
#include <QTabWidget>
#include <QToolButton>

namespace larkspan {
namespace {

// A hidden tab is also disabled on the tab bar: the tab widget's Ctrl+Tab and
// Ctrl+PageDown, and the tab bar's arrow keys, pass over disabled tabs but not over
// hidden ones. The page itself stays enabled, so that a job of its mode can still
// finish into it.
void ShowTab(QTabWidget* tabs, QWidget* page, bool shown) {
    const int index = tabs->indexOf(page);
    tabs->setTabVisible(index, shown);
    tabs->tabBar()->setTabEnabled(index, shown);
}

void ColourLeftBar(QWidget* bar) {
    QPalette palette = bar->palette();
    // On a dark desktop the bar is a shade darker than the window, not a light stripe.
    const bool dark = QApplication::palette().color(QPalette::Window).lightness() < 128;
    palette.setColor(QPalette::Window, dark ? QColor(36, 36, 36) : QColor(106, 106, 106));
    palette.setColor(QPalette::ButtonText, Qt::white);
    // The panel a mode button shows under the pointer and while pressed is drawn in the
    // button colour: a darker grey than the bar, whatever the desktop's colours, so that
    // the white caption stays readable on it.
    palette.setColor(QPalette::Button, dark ? QColor(20, 20, 20) : QColor(72, 72, 72));
    bar->setPalette(palette);
}

// Colours the left bar again whenever the application's palette changes while the
// program runs (a desktop that turns dark; a change of the desktop's colour scheme
// reaches the widgets the same way, as a new application palette). The bar hears of
// it as a change of the palette it inherits; its own colouring is a change too, which
// it passes over.
class LeftBarColourFollower : public QObject {
public:
    explicit LeftBarColourFollower(QWidget* bar) : QObject(bar) { bar->installEventFilter(this); }
    bool eventFilter(QObject* watched, QEvent* event) override {
        const QEvent::Type type = event->type();
        if (!colouring_ &&
            (type == QEvent::PaletteChange || type == QEvent::ApplicationPaletteChange)) {
            colouring_ = true;
            ColourLeftBar(static_cast<QWidget*>(watched));
            colouring_ = false;
        }
        return false;
    }

private:
    bool colouring_ = false;
};

} // namespace

void ApplyLeftBarColours(QWidget* bar) {
    ColourLeftBar(bar);
    new LeftBarColourFollower(bar);
}

void TAppForm::SwitchMode(Mode mode) {
    struct ModePages {
        Mode mode;
        QToolButton* button;
        QList<QWidget*> pages; // the first one becomes active
    };
    const ModePages modes[] = {
        {Mode::Chat, chatModeButton, {chatPage, chatPage->logTab}},
        {Mode::Image, imageModeButton, {imagePage, editImagePage}},
        {Mode::Audio, audioModeButton, {speechPage}},
        {Mode::Video, videoModeButton, {videoPage}},
        {Mode::Models, modelsButton, {modelsPage}},
    };
    // Show the new tabs first, so that hiding the others never has to pick a page.
    for (const ModePages& entry : modes)
        if (entry.mode == mode)
            for (QWidget* page : entry.pages)
                ShowTab(pageStack, page, true);
    for (int index = 0; index < int(std::size(modes)); ++index) {
        const ModePages& entry = modes[index];
        const bool active = entry.mode == mode;
        if (active)
            pageStack->setCurrentWidget(entry.pages.first());
        // The Models button has a caption only; it shows its state as checked.
        if (entry.mode == Mode::Models)
            entry.button->setChecked(active);
        else
            entry.button->setIcon(modePictures.at(2 * index + (active ? 0 : 1)));
    }
    for (const ModePages& entry : modes)
        if (entry.mode != mode)
            for (QWidget* page : entry.pages)
                ShowTab(pageStack, page, false);
    ShowTab(pageStack, historyPage, false);
}

void TAppForm::ShowHistory() {
    ShowTab(pageStack, historyPage, true);
    pageStack->setCurrentWidget(historyPage);
    for (QWidget* page : {static_cast<QWidget*>(chatPage), chatPage->logTab,
                          static_cast<QWidget*>(imagePage), static_cast<QWidget*>(editImagePage),
                          static_cast<QWidget*>(speechPage), static_cast<QWidget*>(videoPage),
                          static_cast<QWidget*>(modelsPage)})
        ShowTab(pageStack, page, false);
    modelsButton->setChecked(false);
    QToolButton* const buttons[] = {chatModeButton, imageModeButton, audioModeButton,
                                    videoModeButton};
    for (int index = 0; index < 4; ++index)
        buttons[index]->setIcon(modePictures.at(2 * index + 1));
    // Read from the first time it is shown, so that start-up does not wait for it.
    historyPage->Open(DataFolder());
}

void TAppForm::WatchModelNames() {
    auto* tips = new ModelToolTips(*context_->modelNames, this);
    tips->WatchList(apiPanel->chatModelField);
    tips->WatchList(apiPanel->imageModelField);
    // The editing list names its models without their owner, and sends the first for
    // any entry but the second.
    tips->WatchList(editImagePage->modelList,
                    [](int index) { return kEditModels[index == 1 ? 1 : 0]; });
    tips->WatchControl(speechPage->sampleVoiceChoice, [] { return kSampleVoiceVersion; });
    tips->WatchControl(speechPage->cloneVoiceChoice, [] { return kCloneVoiceVersion; });
    // The clip's model follows from the picture field, as SEND chooses it.
    tips->WatchControl(videoPage->sendButton, [this] {
        return VideoRequest(videoPage->pictureField->text(), QString()).endpoint;
    });
}

} // namespace larkspan
