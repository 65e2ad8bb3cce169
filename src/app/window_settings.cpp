/*
 * Passes the pages' reads and writes through to one section of the settings file, and turns the
 * first failed write into a thrown Error.
 */
#include "app/window_settings.h"

#include "app/settings_file.h"
#include "platform/error.h"

namespace larkspan {

QString WindowSettings::Read(const QString& key, const QString& fallback) const {
    return file_.ReadString(kSettingsSection, key, fallback);
}

int WindowSettings::ReadInteger(const QString& key, int fallback) const {
    return file_.ReadInteger(kSettingsSection, key, fallback);
}

void WindowSettings::Write(const QString& key, const QString& value) {
    // With no open store nothing is written, and the single report is not used up.
    if (!file_.IsOpen() || file_.WriteString(kSettingsSection, key, value))
        return;
    if (const std::optional<QString> report = FailureToReport(file_.LastError()))
        throw Error(*report);
}

std::optional<QString> WindowSettings::FailureToReport(const QString& reason) {
    if (failureReported_)
        return std::nullopt;
    // Write shares this flag with any other caller, so whoever asks first gets the only report.
    failureReported_ = true;
    return QStringLiteral("The settings could not be saved.\r") + reason;
}

} // namespace larkspan
