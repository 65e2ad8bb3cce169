#pragma once

#include "pages/settings_binding.h"

#include <QString>

#include <optional>

namespace larkspan {

class SettingsFile;

// The section "Settings" of the window's settings store, as the pages read and write it.
// Nothing is written while the store is not open. The first failed write of the run is
// reported by throwing larkspan::Error (the general error display shows it); later
// failures are silent. The value stays in memory either way.
class WindowSettings : public SettingsAccess {
public:
    explicit WindowSettings(SettingsFile& file) : file_(file) {}

    QString Read(const QString& key, const QString& fallback) const override;
    int ReadInteger(const QString& key, int fallback) const override;
    void Write(const QString& key, const QString& value) override;

    // The text that reports a failure to save the settings for `reason`, the first time
    // a failure is reported in this run; nothing after that.
    std::optional<QString> FailureToReport(const QString& reason);

private:
    SettingsFile& file_;
    bool failureReported_ = false;
};

} // namespace larkspan
