// A benchmark helper: downloads one address into one file with the prediction client,
// as the program does with a result, and ends. bench_download runs it as a process of
// its own, timed the same way as the curl command beside it.
//
//   download_once <address> <file>
//
// Exit code 0 when the file holds the whole body; otherwise the reason goes to stderr.

#include "platform/error.h"
#include "platform/message_display.h"
#include "replicate/curl_transport.h"
#include "replicate/prediction_client.h"

#include <QString>

#include <cstdio>

namespace {

class StderrMessages : public larkspan::MessageDisplay {
public:
    void ShowMessage(const QString& text, const QString& caption, Icon) override {
        std::fprintf(stderr, "%s: %s\n", qPrintable(caption), qPrintable(text));
    }
};

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: download_once <address> <file>\n");
        return 2;
    }
    larkspan::CurlTransport transport;
    StderrMessages messages;
    larkspan::PredictionClient client(transport, messages);
    try {
        client.DownloadToFile(QString::fromLocal8Bit(argv[1]), QString::fromLocal8Bit(argv[2]));
    } catch (const larkspan::Error& e) {
        std::fprintf(stderr, "%s\n", qPrintable(e.Message()));
        return 1;
    }
    return 0;
}
