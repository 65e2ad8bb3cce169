#include "app/app_globals.h"
#include "app/application_setup.h"
#include "app/command_line.h"
#include "app/keychain_token_store.h"
#include "app/main_window.h"
#include "platform/named_mutex.h"
#include "platform/save_file.h"
#include "platform/widgets/desktop_services.h"
#include "replicate/prediction_client.h"

#include <QApplication>

int main(int argc, char* argv[]) {
    if (const std::optional<int> exitCode = larkspan::HandleCommandLine(argc, argv))
        return *exitCode;

    larkspan::IgnoreFileSizeLimitSignal();
    // Held until the process ends, so that other programs can tell that a copy of the
    // client runs. A copy that is already running is neither detected nor refused.
    const larkspan::NamedMutex mutex(QStringLiteral("ZORVANE_Larkspan"));

    QApplication app(argc, argv);
    larkspan::SetUpApplication();
    larkspan::InstallRealDesktopServices();

    larkspan::KeychainTokenStore tokenStore;
    larkspan::TAppForm form(tokenStore);
    // The window has chosen the data folder: downloads that a crash cut off go now.
    larkspan::RemoveStaleDownloads(larkspan::DataFolder());
    form.show();
    return QApplication::exec();
}
