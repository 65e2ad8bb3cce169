#pragma once

#include <QString>
#include <QStringList>

#include <optional>

class QFileDialog;
class QWidget;

namespace larkspan {

// The name filters of a file dialog for a filter written as pairs of a description and
// a pattern list, separated by "|": "Wav File (*.wav)|*.wav" gives "Wav File (*.wav)".
// A pattern "*.*" means every file (also one without an extension) and becomes "*".
QStringList NameFiltersFromPairs(const QString& filter);

// A file dialog of the window that is kept for the whole run and shown again and again:
// it proposes the path chosen last (empty at the first use). Each command sets its
// default extension and filter just before showing it. It has no title of its own.
//
// A save dialog asks before it overwrites an existing file; an open dialog accepts a
// typed name that does not exist (loading it then fails with an error).
class FileDialog {
public:
    enum class Kind { Open, Save };

    FileDialog(Kind kind, QWidget* parent);
    ~FileDialog();
    FileDialog(const FileDialog&) = delete;
    FileDialog& operator=(const FileDialog&) = delete;

    // Appended to a chosen name that has no extension ("txt", without the dot).
    void SetDefaultExt(const QString& extension);
    // A filter in description|pattern pairs, see NameFiltersFromPairs.
    void SetFilter(const QString& filter);

    // Shows the dialog modally. True when the user confirmed a name; FileName() then
    // holds its full path, which the next Execute proposes.
    bool Execute();
    QString FileName() const { return fileName_; }

private:
    QFileDialog& Dialog();

    Kind kind_;
    QWidget* parent_;
    QFileDialog* dialog_ = nullptr; // made when first shown; owned by parent_
    QString defaultExt_;
    QStringList nameFilters_;
    QString fileName_;
};

// The folder chooser: title "Select folder:", confirm button "Select", only existing
// folders can be chosen; it opens in `startFolder` (nothing preset when it is empty).
// The chosen folder, or nothing when the user cancelled.
std::optional<QString> ChooseFolder(QWidget* parent, const QString& startFolder);

// The object name of the folder chooser while it is shown, for tests.
inline const char* const kFolderChooserName = "FolderChooser";

} // namespace larkspan
