// The settings file: reading any bytes, writing what was read and reading it again gives
// the same file; a value written is read back (as one line).
#include "fuzz_support.h"

#include "app/settings_file.h"

#include <QDir>
#include <QTemporaryDir>

#include <fuzzer/FuzzedDataProvider.h>

using namespace larkspan;
using namespace larkspan::fuzz;

namespace {

QString SettingsPath() {
    // A memory-backed folder where there is one: every input writes the file.
    static const QTemporaryDir folder(QDir(QStringLiteral("/dev/shm")).exists()
                                          ? QStringLiteral("/dev/shm/larkspan-fuzz-XXXXXX")
                                          : QDir::tempPath() +
                                                QStringLiteral("/larkspan-fuzz-XXXXXX"));
    return folder.filePath(QStringLiteral("settings.ini"));
}

QString OneLine(QString value) {
    value.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
    value.replace(QLatin1Char('\r'), QLatin1Char(' '));
    value.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return value;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider provider(data, size);
    const QString value = Text(provider.ConsumeRandomLengthString());
    const QByteArray file = Bytes(provider.ConsumeRemainingBytesAsString());
    const QString path = SettingsPath();

    SettingsFile settings;
    if (!settings.Read(path, file))
        return 0;
    const QByteArray written = settings.Serialize();
    SettingsFile again;
    Check(again.Read(path, written), "a written file reads");
    Check(again.Serialize() == written, "read, write, read, write: the same file");

    const QString key = QStringLiteral("FuzzValue");
    Check(settings.WriteString(kSettingsSection, key, value), "a value is written");
    SettingsFile reopened;
    Check(reopened.Open(path), "the file written opens");
    Check(reopened.ReadString(kSettingsSection, key, QStringLiteral("<none>")) == OneLine(value),
          "a value written reads back");
    Check(reopened.Serialize() == settings.Serialize(), "the file written is what was held");
    return 0;
}
