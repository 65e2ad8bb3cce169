/*
 * Keeps named values in a QSettings object, under one section prefix that the read and write
 * methods add to the name. The typed write methods go through Write, which flushes and turns a
 * failure into an exception, while reads fall back to the caller's value.
 */
#include "update/update_store.h"

#include "platform/error.h"

#include <QSettings>

namespace larkspan {
namespace {

const QString kSection = QStringLiteral("Settings/");

} // namespace

UpdateStore::UpdateStore(std::unique_ptr<QSettings> settings) : settings_(std::move(settings)) {}

UpdateStore::~UpdateStore() = default;

std::unique_ptr<UpdateStore> UpdateStore::OpenNative() {
    // The constructor is private, so std::make_unique cannot reach it and new is used here.
    return std::unique_ptr<UpdateStore>(new UpdateStore(std::make_unique<QSettings>(
        QSettings::NativeFormat, QSettings::UserScope, QStringLiteral(LARKSPAN_COMPANY_NAME),
        QStringLiteral(LARKSPAN_PRODUCT_NAME))));
}

std::unique_ptr<UpdateStore> UpdateStore::OpenFile(const QString& path) {
    return std::unique_ptr<UpdateStore>(
        new UpdateStore(std::make_unique<QSettings>(path, QSettings::IniFormat)));
}

bool UpdateStore::IsOk() const {
    return settings_->status() == QSettings::NoError;
}

QString UpdateStore::Location() const {
    return settings_->fileName();
}

QString UpdateStore::ReadString(const QString& name, const QString& fallback) const {
    const QVariant value = settings_->value(kSection + name);
    if (!value.isValid() || !value.canConvert<QString>())
        return fallback;
    return value.toString();
}

int UpdateStore::ReadInteger(const QString& name, int fallback) const {
    const QVariant value = settings_->value(kSection + name);
    if (!value.isValid())
        return fallback;
    bool ok = false;
    // Parsed from text because an INI file hands numbers back as strings: " 7 " gives 7, while
    // "7x" gives the fallback.
    const int number = value.toString().trimmed().toInt(&ok);
    return ok ? number : fallback;
}

void UpdateStore::Write(const QString& name, const QVariant& value) {
    settings_->setValue(kSection + name, value);
    // Without the flush, status() would not yet show whether the value reached the disk.
    settings_->sync();
    if (settings_->status() != QSettings::NoError)
        throw Error(QStringLiteral("Cannot write \"%1\" to %2").arg(name, settings_->fileName()));
}

void UpdateStore::WriteString(const QString& name, const QString& value) {
    Write(name, QVariant(value));
}

void UpdateStore::WriteInteger(const QString& name, int value) {
    Write(name, QVariant(value));
}

void UpdateStore::MoveToThread(QThread* thread) {
    settings_->moveToThread(thread);
}

} // namespace larkspan
