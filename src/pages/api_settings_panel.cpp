/*
 * Builds the tab of API settings and wires it up: BuildFields creates the input fields, then the
 * constructor connects their signals and binds four of them to settings keys. The token count is
 * read in two ways, by ShowWords for the label beside the box and by MaxTokens for callers that
 * need a number within range. Visibility follows the menu item's tick, whether the user triggers
 * the item or ShowPanel sets it.
 */
#include "pages/api_settings_panel.h"

#include "pages/page_controls.h"
#include "pages/settings_binding.h"
#include "pages/whole_number_box.h"
#include "platform/build_settings.h"
#include "platform/desktop.h"
#include "platform/widgets/general_error.h"

#include <QAction>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <algorithm>

namespace larkspan {
namespace {

// Built on each call rather than kept as a constant like the image models, because every entry
// starts with what ReplicateApiBase() returns.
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

// Ceil(value * 0.75) in whole numbers, for any value the box can hold.
qint64 WordsForTokens(qint64 value) {
    // Multiplying first keeps the fraction: 5 gives 15, then 3 with remainder 3, so 4. 1000 gives
    // 3000 and exactly 750, with nothing added. A negative remainder adds nothing either, since
    // division toward zero has already rounded up.
    const qint64 scaled = value * 3;
    return scaled / 4 + (scaled % 4 > 0 ? 1 : 0);
}

} // namespace

ApiSettingsPanel::ApiSettingsPanel(QAction* viewItem, SettingsBinding& settings, QWidget* parent)
    : QTabWidget(parent), viewItem_(viewItem) {
    setFixedHeight(170);
    auto* tab = new QWidget(this);
    addTab(tab, ServiceDomainName() + " Settings");
    setVisible(false);
    // The field pointers are null until this call, so it has to come before the connections and
    // bindings below.
    BuildFields(tab);

    // Qt emits triggered when the user activates the item, not on setChecked, so code that sets
    // the tick must also set the visibility, as ShowPanel does.
    connect(viewItem_, &QAction::triggered, this, [this] { setVisible(viewItem_->isChecked()); });
    connect(getTokenButton, &QPushButton::clicked, this,
            [this] { RunGuarded(window(), [this] { OpenTokenPage(); }); });
    // The words follow before the number is stored.
    connect(maxTokensBox, &WholeNumberBox::textChanged, this, [this] { ShowWords(); });

    settings.Bind(temperatureField, QStringLiteral("Temperature"), QStringLiteral("0.1"));
    settings.Bind(maxTokensBox, QStringLiteral("Tokens"), 1000, kMaxTokens);
    settings.Bind(chatModelField, QStringLiteral("ChatModel"));
    settings.Bind(imageModelField, QStringLiteral("ImageModel"));
}

void ApiSettingsPanel::BuildFields(QWidget* tab) {
    auto* grid = new QGridLayout(tab);
    grid->setContentsMargins(8, 6, 8, 6);
    grid->setVerticalSpacing(4);

    tokenField = new QLineEdit(tab);
    tokenField->setEchoMode(QLineEdit::Password);
    getTokenButton = MakePictureButton(QStringLiteral("key"), QStringLiteral("Get API Key"), tab);
    tokenField->setAccessibleName(QStringLiteral("API Key"));
    grid->addWidget(MakeLabel(QStringLiteral("API Key:"), tab), 0, 0);
    grid->addWidget(tokenField, 0, 1, 1, 2);
    grid->addWidget(getTokenButton, 0, 3);

    chatModelField = MakeEditableList(ChatModelPresets(), tab);
    chatModelField->setAccessibleName(QStringLiteral("Chat Model"));
    grid->addWidget(MakeLabel(QStringLiteral("Chat Model:"), tab), 1, 0);
    grid->addWidget(chatModelField, 1, 1, 1, 3);

    imageModelField = MakeEditableList(kImageModels, tab);
    imageModelField->setAccessibleName(QStringLiteral("Image Model"));
    grid->addWidget(MakeLabel(QStringLiteral("Image Model:"), tab), 2, 0);
    grid->addWidget(imageModelField, 2, 1, 1, 3);

    temperatureField = new QLineEdit(QStringLiteral("0.75"), tab);
    temperatureField->setToolTip(QStringLiteral("Randomness value must be between 0 and 1"));
    temperatureField->setFixedWidth(80);
    temperatureField->setAccessibleName(QStringLiteral("Temperature"));
    grid->addWidget(MakeLabel(QStringLiteral("Temperature:"), tab), 3, 0);
    grid->addWidget(temperatureField, 3, 1, Qt::AlignLeft);

    maxTokensBox = new WholeNumberBox(1, kMaxTokens, tab);
    // The label's slot is not connected yet, so this value does not reach it; the label's first
    // text, 750 for 1000 tokens, is written out by hand and has to change along with this number.
    maxTokensBox->SetValue(1000);
    maxTokensBox->setFixedWidth(80);
    maxTokensBox->SetName(QStringLiteral("Max Tokens"));
    wordsLabel = MakeLabel(QStringLiteral("750 Words"), tab);
    auto* tokensRow = new QHBoxLayout;
    tokensRow->setSpacing(6);
    tokensRow->addWidget(maxTokensBox);
    tokensRow->addWidget(wordsLabel);
    tokensRow->addStretch(1);
    grid->addWidget(MakeLabel(QStringLiteral("Max Tokens:"), tab), 4, 0);
    grid->addLayout(tokensRow, 4, 1, 1, 3);

    grid->setColumnStretch(1, 1);
    // Row 5 holds no widget and takes the spare height, which keeps the five rows above together
    // at the top.
    grid->setRowStretch(5, 1);
}

void ApiSettingsPanel::ShowPanel() {
    viewItem_->setChecked(true);
    setVisible(true);
}

// A box without a number counts as 1. The clamp runs on the 64-bit value before the cast, so a
// large number cannot wrap: 20000 would come back as 16384, and 0 as 1.
int ApiSettingsPanel::MaxTokens() const {
    const qint64 value = maxTokensBox->Number().value_or(1);
    return static_cast<int>(std::clamp<qint64>(value, 1, kMaxTokens));
}

// Runs on every text change, so it also meets a box without a number and then counts 1 token,
// which rounds up to 1 word.
void ApiSettingsPanel::ShowWords() {
    const qint64 value = maxTokensBox->Number().value_or(1);
    wordsLabel->setText(QString::number(WordsForTokens(value)) + QStringLiteral(" words"));
}

// Does nothing when the desktop has no shell. The button's handler calls it through RunGuarded
// with the panel's window.
void ApiSettingsPanel::OpenTokenPage() {
    // A desktop that cannot open the address says so itself (the desktop shell).
    if (DesktopShell* shell = Desktop().shell)
        shell->OpenUrl(ReplicateWebBase() + QStringLiteral("/account/api-tokens"));
}

} // namespace larkspan
