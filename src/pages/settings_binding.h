#pragma once

#include <QString>

#include <functional>
#include <optional>
#include <vector>

class QAction;
class QComboBox;
class QLineEdit;
class QObject;
class QWidget;

namespace larkspan {

class WholeNumberBox;

// The program's settings as the pages see them: the values of its one section, by key.
class SettingsAccess {
public:
    virtual ~SettingsAccess() = default;
    virtual QString Read(const QString& key, const QString& fallback) const = 0;
    // A value that does not read as a decimal integer gives `fallback`.
    virtual int ReadInteger(const QString& key, int fallback) const = 0;
    // May throw larkspan::Error when the value cannot be stored.
    virtual void Write(const QString& key, const QString& value) = 0;
};

// Binds controls to settings keys: each change the user makes is written to its key at
// once, and Fill() shows every key's value in its control. Filling a control is a change
// like any other, so a value that the control repairs is written back.
//
// A write runs as an event handler of `errorParent`'s window: an error it throws is
// shown by the general error display.
class SettingsBinding {
public:
    SettingsBinding(SettingsAccess& settings, QWidget* errorParent);

    SettingsAccess& Settings() const { return settings_; }

    // Writes the field's text at every change; filled with the key's text.
    void Bind(QLineEdit* field, const QString& key, const QString& fallback);
    // Writes the box's number (1 when its text is not a number) at every change;
    // filled with the key's number. With `repairTo`, a box that is left holding no
    // number or -1 shows `repairTo` instead.
    void Bind(WholeNumberBox* box, const QString& key, int fallback,
              std::optional<qint64> repairTo = std::nullopt);
    // Writes the text only when the user types or chooses it, never when the program
    // sets it; filled only when the key holds a text.
    void Bind(QComboBox* editableList, const QString& key);
    // A tick item: writes "ON" or "OFF" when the user toggles it; filled ticked unless
    // the key holds exactly "OFF", or is missing and `missingMeansOn` is false.
    void Bind(QAction* option, const QString& key, bool missingMeansOn = true);

    // Runs `fill` with the others at each Fill(), for a control that reads and writes
    // its keys itself; at once too when the others have been filled already (a page
    // built after start-up).
    void OnFill(std::function<void()> fill);

    // Shows every bound key's value in its control, in the order they were bound.
    void Fill();

private:
    template <typename Signal, typename Sender>
    void WriteOn(Sender* sender, Signal signal, std::function<void()> write);

    SettingsAccess& settings_;
    QWidget* errorParent_;
    std::vector<std::function<void()>> fillers_;
    bool filled_ = false;
};

} // namespace larkspan
