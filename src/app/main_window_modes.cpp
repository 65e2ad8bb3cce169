// The mode buttons and the tabs of the pages: each mode shows its own tabs only.

#include "app/main_window.h"

#include "app/app_globals.h"
#include "app/job_strip.h"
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

#include <utility>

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

// Hides every tab of `tabs` but those of `shown`.
void HideOtherTabs(QTabWidget* tabs, const QList<QWidget*>& shown) {
    for (int index = 0; index < tabs->count(); ++index)
        if (!shown.contains(tabs->widget(index)))
            ShowTab(tabs, tabs->widget(index), false);
}

// The pages of a mode, on their tabs in this order; the ones built on demand are built.
QList<QWidget*> ModePages(TAppForm& form, TAppForm::Mode mode) {
    switch (mode) {
    case TAppForm::Mode::Chat:
        return {form.chatPage, form.chatPage->logTab};
    case TAppForm::Mode::Image:
        return {form.imagePage, form.editImagePage};
    case TAppForm::Mode::Audio:
        return {form.speechPage.Get()};
    case TAppForm::Mode::Video:
        return {form.videoPage};
    case TAppForm::Mode::Models:
        break;
    }
    return {form.modelsPage.Get()};
}

// Puts `page` on the tab that `placeholder` held, as that tab was (caption, shown,
// enabled, current), and deletes the placeholder.
void PutOnPlaceholderTab(QTabWidget* tabs, QWidget* placeholder, QWidget* page) {
    const int index = tabs->indexOf(placeholder);
    const bool current = tabs->currentIndex() == index;
    const bool shown = tabs->isTabVisible(index);
    const bool enabled = tabs->tabBar()->isTabEnabled(index);
    tabs->insertTab(index, page, tabs->tabText(index));
    tabs->setTabVisible(index, shown);
    tabs->tabBar()->setTabEnabled(index, enabled);
    if (current)
        tabs->setCurrentIndex(index);
    tabs->removeTab(index + 1);
    delete placeholder;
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
    // Builds the pages of the mode that have not been built yet.
    const QList<QWidget*> pages = ModePages(*this, mode); // the first one becomes active
    // Show the new tabs first, so that hiding the others never has to pick a page.
    for (QWidget* page : pages)
        ShowTab(pageStack, page, true);
    pageStack->setCurrentWidget(pages.first());
    const std::pair<Mode, QToolButton*> buttons[] = {{Mode::Chat, chatModeButton},
                                                     {Mode::Image, imageModeButton},
                                                     {Mode::Audio, audioModeButton},
                                                     {Mode::Video, videoModeButton}};
    for (int index = 0; index < int(std::size(buttons)); ++index)
        buttons[index].second->setIcon(
            modePictures.at(2 * index + (buttons[index].first == mode ? 0 : 1)));
    // The Models button has a caption only; it shows its state as checked.
    modelsButton->setChecked(mode == Mode::Models);
    HideOtherTabs(pageStack, pages);
}

void TAppForm::ShowHistory() {
    ShowTab(pageStack, historyPage, true);
    pageStack->setCurrentWidget(historyPage);
    HideOtherTabs(pageStack, {historyPage});
    modelsButton->setChecked(false);
    QToolButton* const buttons[] = {chatModeButton, imageModeButton, audioModeButton,
                                    videoModeButton};
    for (int index = 0; index < 4; ++index)
        buttons[index]->setIcon(modePictures.at(2 * index + 1));
    // Read from the first time it is shown, so that start-up does not wait for it.
    historyPage->Open(DataFolder());
}

// The strip learns how a job ended after the page that completes it.
void TAppForm::StripListensAfterNewPage() {
    if (jobStrip)
        jobStrip->ListenAfterNewPages();
}

SpeechPage* TAppForm::BuildSpeechPage() {
    auto* page = new SpeechPage(*context_, pageStack);
    StripListensAfterNewPage();
    PutOnPlaceholderTab(pageStack, std::exchange(speechPlaceholder_, nullptr), page);
    return page;
}

ModelsPage* TAppForm::BuildModelsPage() {
    auto* page = new ModelsPage(*context_, streamAnswersItem, pageStack);
    StripListensAfterNewPage();
    PutOnPlaceholderTab(pageStack, std::exchange(modelsPlaceholder_, nullptr), page);
    return page;
}

void TAppForm::WatchModelNames() {
    auto* tips = new ModelToolTips(*context_->modelNames, this);
    tips->WatchList(apiPanel->chatModelField);
    tips->WatchList(apiPanel->imageModelField);
    // The editing list names its models without their owner, and sends the first for
    // any entry but the second.
    tips->WatchList(editImagePage->modelList,
                    [](int index) { return kEditModels[index == 1 ? 1 : 0]; });
    // The Speech page is built when first used; its voices get their tooltips then.
    speechPage.WhenBuilt([tips](SpeechPage* page) {
        tips->WatchControl(page->sampleVoiceChoice, [] { return kSampleVoiceVersion; });
        tips->WatchControl(page->cloneVoiceChoice, [] { return kCloneVoiceVersion; });
    });
    // The clip's model follows from the picture field, as SEND chooses it.
    tips->WatchControl(videoPage->sendButton, [this] {
        return VideoRequest(videoPage->pictureField->text(), QString()).endpoint;
    });
}

} // namespace larkspan
