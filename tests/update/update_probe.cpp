// A helper program of the update tests, for what needs a process of its own:
//   update_probe locale   prints the locale code of the environment it was started in
#include "update/maker_service.h"

#include <QCoreApplication>
#include <QTextStream>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    QTextStream out(stdout);
    if (args.value(1) == QLatin1String("locale")) {
        out << larkspan::ReadLocaleCode() << '\n';
        return 0;
    }
    return 2;
}
