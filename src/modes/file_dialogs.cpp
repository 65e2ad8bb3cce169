/*
 * Wraps Qt's file dialogs for opening, saving and choosing a folder. FileDialog builds its
 * QFileDialog on first use and keeps it, while the extension, filters and last path live in the
 * wrapper and are applied again at each Execute. ChooseFolder instead makes a dialog for a single
 * call. Both hand back paths with native separators, and a cancelled dialog leaves the remembered
 * path as it was.
 */
#include "modes/file_dialogs.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>

namespace larkspan {

QStringList NameFiltersFromPairs(const QString& filter) {
    const QStringList parts = filter.split(QLatin1Char('|'));
    QStringList filters;
    // Steps through whole pairs, so a last description without patterns is dropped.
    // "Text|*.txt;*.*" gives the single filter "Text (*.txt *)".
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        QString description = parts[i].trimmed();
        // "Wav File (*.wav)": the patterns in the description are replaced by the pair's.
        const qsizetype open = description.lastIndexOf(QLatin1Char('('));
        // Above 0 rather than at 0: a description that is nothing but a bracketed part is kept,
        // since cutting it would leave no name.
        if (open > 0 && description.endsWith(QLatin1Char(')')))
            description = description.left(open).trimmed();
        QStringList patterns = parts[i + 1].split(QLatin1Char(';'), Qt::SkipEmptyParts);
        for (QString& pattern : patterns) {
            pattern = pattern.trimmed();
            if (pattern == QLatin1String("*.*"))
                pattern = QStringLiteral("*");
        }
        filters << description + QStringLiteral(" (") + patterns.join(QLatin1Char(' ')) +
                       QLatin1Char(')');
    }
    return filters;
}

FileDialog::FileDialog(Kind kind, QWidget* parent) : kind_(kind), parent_(parent) {}

FileDialog::~FileDialog() = default; // the parent owns the dialog

QFileDialog& FileDialog::Dialog() {
    // Made when first shown: a file dialog takes long to build, and start-up needs none.
    if (dialog_)
        return *dialog_;
    dialog_ = new QFileDialog(parent_);
    dialog_->setObjectName(kind_ == Kind::Save ? QStringLiteral("SaveDialog1")
                                               : QStringLiteral("OpenDialog1"));
    // The program's own dialog on every desktop: the same behaviour everywhere.
    dialog_->setOption(QFileDialog::DontUseNativeDialog, true);
    dialog_->setSizeGripEnabled(true);
    if (kind_ == Kind::Save) {
        dialog_->setAcceptMode(QFileDialog::AcceptSave);
        dialog_->setFileMode(QFileDialog::AnyFile);
        // A double negative: switching the option off keeps the overwrite question on.
        dialog_->setOption(QFileDialog::DontConfirmOverwrite, false);
    } else {
        dialog_->setAcceptMode(QFileDialog::AcceptOpen);
        // AnyFile, not ExistingFile, is what lets a typed name that does not exist be confirmed.
        dialog_->setFileMode(QFileDialog::AnyFile);
    }
    return *dialog_;
}

void FileDialog::SetDefaultExt(const QString& extension) {
    defaultExt_ = extension;
}

void FileDialog::SetFilter(const QString& filter) {
    nameFilters_ = NameFiltersFromPairs(filter);
}

bool FileDialog::Execute() {
    QFileDialog& dialog = Dialog();
    // Set on every call, because the kept dialog would otherwise still carry the values of the
    // command that used it before.
    dialog.setDefaultSuffix(defaultExt_);
    dialog.setNameFilters(nameFilters_);
    if (!fileName_.isEmpty()) {
        // The remembered path is split in two: for "/home/a/x.wav" the dialog opens in "/home/a"
        // with "x.wav" proposed.
        const QFileInfo last(fileName_);
        dialog.setDirectory(last.absolutePath());
        dialog.selectFile(last.fileName());
    } else {
        dialog.selectFile(QString());
    }
    if (dialog.exec() != QDialog::Accepted)
        return false;
    const QStringList chosen = dialog.selectedFiles();
    if (chosen.isEmpty() || chosen.first().isEmpty())
        return false;
    fileName_ = QDir::toNativeSeparators(chosen.first());
    return true;
}

std::optional<QString> ChooseFolder(QWidget* parent, const QString& startFolder) {
    QFileDialog dialog(parent, QStringLiteral("Select folder:"));
    dialog.setObjectName(QLatin1String(kFolderChooserName));
    // Set ahead of the other properties, as Qt asks for this option before the dialog is
    // configured or shown.
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    dialog.setFileMode(QFileDialog::Directory);
    // Takes effect only in the Directory file mode chosen just above.
    dialog.setOption(QFileDialog::ShowDirsOnly, true);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setLabelText(QFileDialog::Accept, QStringLiteral("Select"));
    if (!startFolder.isEmpty())
        dialog.setDirectory(startFolder);
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    const QStringList chosen = dialog.selectedFiles();
    if (chosen.isEmpty() || chosen.first().isEmpty())
        return std::nullopt;
    return QDir::toNativeSeparators(chosen.first());
}

} // namespace larkspan
