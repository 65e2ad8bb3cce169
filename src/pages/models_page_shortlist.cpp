// The Models page's short lists: the models run lately and the ones the user starred,
// kept in settings, each a way back to a model's form.
#include "pages/models_page.h"

#include "catalog/model_shortlist.h"
#include "pages/page_context.h"
#include "pages/settings_binding.h"

#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace larkspan {

namespace {

// The lists are stored under these keys, so renaming one would lose what users have already saved
// under it.
const QString kRecentKey = QStringLiteral("RecentModels");
const QString kStarredKey = QStringLiteral("StarredModels");

// Adds a captioned list to the column. The height is capped at about six lines of text, and longer
// lists scroll.
QListWidget* ShortList(const QString& caption, const QString& name, QWidget* column,
                       QVBoxLayout* layout) {
    auto* label = new QLabel(caption, column);
    auto* list = new QListWidget(column);
    list->setAccessibleName(name);
    list->setMaximumHeight(6 * list->fontMetrics().height());
    // The buddy makes the letter after "&" in the caption a shortcut that moves the focus to the
    // list.
    label->setBuddy(list);
    layout->addWidget(label);
    layout->addWidget(list);
    return list;
}

void ShowNames(QListWidget* list, const QStringList& names) {
    list->clear();
    for (const QString& name : names) {
        auto* item = new QListWidgetItem(name, list);
        item->setData(Qt::AccessibleTextRole, name);
    }
}

} // namespace

void ModelsPage::BuildShortLists(QWidget* column, QVBoxLayout* layout) {
    recentList = ShortList(QStringLiteral("&Recent"), QStringLiteral("Recent models"), column,
                           layout);
    starredList = ShortList(QStringLiteral("S&tarred"), QStringLiteral("Starred models"), column,
                            layout);
    for (QListWidget* list : {recentList, starredList}) {
        const auto open = [this](QListWidgetItem* item) {
            // "owner/name" splits into its two parts. value() gives an empty string for a part
            // that is absent, where plain indexing would go out of range.
            const QStringList parts = item->text().split(QLatin1Char('/'));
            // The parts are captured by value, so the item is not needed any more if the list is
            // refilled while the model opens.
            context_.Run([this, parts] { OpenModel(parts.value(0), parts.value(1)); });
        };
        connect(list, &QListWidget::itemClicked, this, open);
        // Activation covers opening an entry from the keyboard with Enter.
        connect(list, &QListWidget::itemActivated, this, open);
    }
    // The names are read whenever the settings are filled in, not while the page is being built.
    context_.settings.OnFill([this] {
        ShowNames(recentList, ShortListOf(kRecentKey, kMaxRecentModels));
        ShowNames(starredList, ShortListOf(kStarredKey, kMaxStarredModels));
    });
}

QPushButton* ModelsPage::MakeStarButton(QWidget* column) {
    starButton = new QPushButton(QStringLiteral("Star"), column);
    starButton->setAccessibleName(QStringLiteral("Star"));
    starButton->setToolTip(QStringLiteral("Keep this model in the Starred list"));
    starButton->setCheckable(true);
    // Disabled until ShowStar finds a chosen model with a proper name.
    starButton->setEnabled(false);
    context_.Handle(starButton, &QPushButton::clicked, this,
                    [this] { StarModel(starButton->isChecked()); });
    return starButton;
}

QStringList ModelsPage::ShortListOf(const QString& key, qsizetype bound) const {
    // A key not yet written reads as an empty string.
    return ReadModelList(context_.settings.Settings().Read(key, QString()), bound);
}

void ModelsPage::ShowStar() {
    const QString name = model_ ? model_->summary.FullName() : QString();
    starButton->setEnabled(IsModelName(name));
    // setChecked does not emit clicked, so showing the star does not call StarModel and write the
    // settings again.
    starButton->setChecked(ShortListOf(kStarredKey, kMaxStarredModels).contains(name));
}

void ModelsPage::StarModel(bool star) {
    const QString name = model_ ? model_->summary.FullName() : QString();
    if (!IsModelName(name))
        return;
    // Starts from the stored list rather than the widget, then writes the result back and redraws
    // from it.
    const QStringList starred =
        WithStar(ShortListOf(kStarredKey, kMaxStarredModels), name, star);
    context_.settings.Settings().Write(kStarredKey, WriteModelList(starred));
    ShowNames(starredList, starred);
    // The button follows the resulting list, not the request, so it shows what was really kept.
    starButton->setChecked(starred.contains(name));
}

void ModelsPage::RememberRun(const QString& name) {
    // A name that is not a proper model name leaves both the settings and the list untouched.
    if (!IsModelName(name))
        return;
    const QStringList recent = WithRecentModel(ShortListOf(kRecentKey, kMaxRecentModels), name);
    context_.settings.Settings().Write(kRecentKey, WriteModelList(recent));
    ShowNames(recentList, recent);
}

} // namespace larkspan
