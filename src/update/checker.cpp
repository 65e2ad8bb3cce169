/*
 * Asks the maker's web service whether another version is offered and leaves the outcome in an
 * UpdateCheckState. On the checker's own thread, CheckNow gathers the machine id and the stored
 * settings, decides whether today's count still allows a request, posts it through MakerPost and
 * uses the answer only while no failure is on record. Notices go through ShowNoticeOnEventThread,
 * which makes the checker wait for the user. CheckFinished is set last, since it hands the state
 * over to the event thread.
 */
#include "update/checker.h"

#include "lang/language.h"
#include "platform/desktop.h"
#include "platform/error.h"
#include "platform/message_display.h"
#include "replicate/text_tools.h"

#include <QCoreApplication>
#include <QLocale>
#include <QRegularExpression>

#include <exception>
#include <mutex>
#include <typeinfo>

#if defined(__GNUG__)
#include <cstdlib>
#include <cxxabi.h>
#endif

namespace larkspan {
namespace {

// Set once the event loop has ended: notices that would arrive after that are dropped.
std::atomic<bool> g_eventLoopEnded{false};

// The connection is tried on the first call only, so the application object has to exist before
// the first TChecker is made; later checkers share the same flag.
void WatchEventLoopEnd() {
    static std::once_flag once;
    std::call_once(once, [] {
        if (QCoreApplication* app = QCoreApplication::instance())
            QObject::connect(app, &QCoreApplication::aboutToQuit, [] { g_eventLoopEnded = true; });
    });
}

bool EventLoopGone() {
    return g_eventLoopEnded.load() || QCoreApplication::instance() == nullptr ||
           QCoreApplication::closingDown();
}

// typeid on the reference names the object's actual class, not std::exception. With the GNU ABI
// "St13runtime_error" becomes "std::runtime_error"; if that conversion fails, the raw name is
// returned.
QString TypeName(const std::exception& e) {
    const char* mangled = typeid(e).name();
#if defined(__GNUG__)
    int status = 0;
    char* readable = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
    if (status == 0 && readable) {
        QString name = QString::fromLatin1(readable);
        std::free(readable);
        return name;
    }
#endif
    return QString::fromLatin1(mangled);
}

QString MessageOf(const std::exception& e) {
    if (const auto* error = dynamic_cast<const Error*>(&e))
        return error->Message();
    return QString::fromLocal8Bit(e.what());
}

MessageDisplay* MessagesOr(MessageDisplay* messages) {
    return messages ? messages : Desktop().messages;
}

} // namespace

void UpdateCheckState::RecordCheckError(const QString& message) {
    if (TrimText(message).isEmpty())
        return;
    CheckFailed = true;
    if (CheckErrorText.isEmpty())
        CheckErrorText = message;
    else
        CheckErrorText += QStringLiteral("\r\r") + message;
}

void UpdateCheckState::ClearCheckErrors() {
    CheckErrorText.clear();
    CheckFailed = false;
}

UpdateCheckState& SharedUpdateCheck() {
    static auto* state = new UpdateCheckState;
    return *state;
}

// The text follows the user's settings, so a changed short date format makes the stored date
// differ and counts as a new day in CheckNow.
QString DateText(const QDate& date) {
    return QLocale::system().toString(date, QLocale::ShortFormat);
}

// The pattern settles the shape and toInt the range: "2147483647" passes, while "2147483648" does
// not fit an int and fails.
bool ReadsAsWholeNumber(const QString& text) {
    static const QRegularExpression digits(QStringLiteral("^[+-]?[0-9]+$"));
    if (!digits.match(text).hasMatch())
        return false;
    bool ok = false;
    text.toInt(&ok, 10);
    return ok;
}

void ShowNoticeOnEventThread(MessageDisplay* messages, const QString& text) {
    if (!messages || EventLoopGone())
        return;
    QCoreApplication* app = QCoreApplication::instance();
    // The lambda holds its own copy of the text and asks the flag again, because the event loop
    // may end between queuing and running.
    auto show = [messages, text] {
        if (!g_eventLoopEnded.load())
            messages->ShowMessage(text, TranslateText(QStringLiteral("IMPORTANT")),
                                  MessageDisplay::Icon::Warning);
    };
    // A blocking queued call to the caller's own thread would deadlock, so on the event thread the
    // box is shown directly.
    if (QThread::currentThread() == app->thread()) {
        show();
        return;
    }
    // Blocks until the box is closed. Should the event loop end first, the queued
    // call is discarded with the application, and discarding it releases us.
    QMetaObject::invokeMethod(app, show, Qt::BlockingQueuedConnection);
}

TChecker::TChecker(UpdateCheckState& state, UpdateCheckConfig config)
    : state_(state), config_(std::move(config)) {
    WatchEventLoopEnd();
    // The object deletes itself, so it has to come from new and nobody else may delete it. The
    // state it refers to has to outlive the thread.
    connect(this, &QThread::finished, this, &QObject::deleteLater);
}

void TChecker::run() {
    Execute();
}

void TChecker::Execute() {
    state_.CheckFinished.store(false, std::memory_order_release);
    CheckNow();
}

void TChecker::ShowNotice(const QString& notice) {
    ShowNoticeOnEventThread(MessagesOr(config_.messages), notice);
}

void TChecker::CheckNow() {
    UpdateCheckState& s = state_;
    s.ClearCheckErrors();

    QString machineId;
    try {
        machineId = config_.readMachineId ? config_.readMachineId() : ReadMachineId();
    } catch (const std::exception&) {
        machineId.clear();
        s.RecordCheckError(QStringLiteral("Error: GUID generate problem!"));
    }

    bool storeOpened = false;
    try {
        s.Store = config_.openStore ? config_.openStore() : UpdateStore::OpenNative();
        if (!s.Store)
            throw Error(QStringLiteral("no update store"));
        if (!s.Store->IsOk())
            throw Error(QStringLiteral("cannot read ") + s.Store->Location());
        storeOpened = true;
    } catch (const std::exception&) {
        s.RecordCheckError(QStringLiteral("Error: Registry open problem!"));
    }
    // This pointer can be non-null although storeOpened is false, namely when IsOk() failed: no
    // values are read from that store, yet writes to it are still tried.
    UpdateStore* store = s.Store.get();
    // A store that could not be opened gives the defaults for every value read.
    UpdateStore* reader = storeOpened ? store : nullptr;

    const QString lastCheckDate =
        reader ? reader->ReadString(QStringLiteral("LastUpdateCheck")) : QString();
    int count = reader ? reader->ReadInteger(QStringLiteral("LastUpdateCheckCount"), 0) : 0;
    const QString storedUrl = reader ? reader->ReadString(QStringLiteral("CurrentURL")) : QString();
    if (!storedUrl.isEmpty())
        s.DownloadAddress = UnscrambleText(storedUrl);
    s.ShowUpdateValue = reader ? reader->ReadInteger(QStringLiteral("ShowUpdate"), 1) : 1;

    const QString today = DateText(config_.today ? config_.today() : QDate::currentDate());
    // With a stored count of 4 for today the check runs and stores 5; the next one on that date is
    // held back. A ShowUpdate of 0 holds back the check on any date.
    const bool heldBack = s.ShowUpdateValue == 0 || (today == lastCheckDate && count >= 5);

    if (!heldBack) {
        count = today != lastCheckDate ? 1 : count + 1;
        if (store) {
            try {
                store->WriteString(QStringLiteral("LastUpdateCheck"), today);
                store->WriteInteger(QStringLiteral("LastUpdateCheckCount"), count);
            } catch (const std::exception&) {
                // The count is a courtesy to the service; the check goes on.
            }
        }

        try {
            QStringList fields{QStringLiteral("cmd=check"),
                               QStringLiteral("appname=") + config_.app.AppTitle,
                               QStringLiteral("version=") + config_.app.AppVersion,
                               QStringLiteral("os=") + OsDescription()};
            try {
                fields.append(QStringLiteral("local=") + ReadLocaleCode());
            } catch (const std::exception&) {
                s.RecordCheckError(QStringLiteral("Error: LocaleName2 problem!"));
            }
            fields.append(QStringLiteral("guid=") + machineId);

            const MakerPostResult posted = MakerPost(QString::fromLatin1(kCheckPath), fields,
                                                     config_.timeoutMs, config_.allowPlainHttp);
            if (posted.httpsFailure)
                s.RecordCheckError(QStringLiteral("HTTPS Response:\r") + *posted.httpsFailure);
            // An answer over plain HTTP clears every failure recorded so far, those of the machine
            // id and the store included.
            if (posted.plainHttpAnswered)
                s.ClearCheckErrors();
            if (posted.httpFailure)
                s.RecordCheckError(QStringLiteral("HTTP Response:\r") + *posted.httpFailure);

            const CheckAnswer read = ReadCheckAnswer(posted.answer.value_or(QString()));
            // A refusal counts even after a failed attempt; a malformed answer only
            // when nothing failed before it.
            if (read.refused || (!read.valid && !s.CheckFailed))
                s.RecordCheckError(QStringLiteral("INVALIDSERVERRESPONSE"));
            if (!s.CheckFailed) {
                // The store can be null here when its failure was cleared above; the throw then
                // reaches the outer catch, which marks the check as failed.
                auto write = [store](const QString& name, const QString& value) {
                    if (!store)
                        throw Error(QStringLiteral("The update store is not open"));
                    store->WriteString(name, value);
                };
                // A valid answer has the version and address lines.
                s.ServerVersion = read.version;
                write(QStringLiteral("CurrentVersion"), s.ServerVersion);
                s.DownloadAddress = read.url;
                write(QStringLiteral("CurrentURL"), ScrambleText(s.DownloadAddress));
                // This blocks until the user closes the box, so CheckFinished stays false that
                // long.
                if (!TrimText(read.notice).isEmpty())
                    ShowNotice(read.notice);
                // Versions are compared for difference, not order. The dots are removed from a
                // copy, so "2.10" is tested as "210" while ServerVersion keeps its dot. On one
                // date only the first three checks report the version; the fourth and fifth still
                // ask the service.
                if (s.ServerVersion != config_.app.AppVersion &&
                    ReadsAsWholeNumber(QString(s.ServerVersion).remove(QLatin1Char('.'))) &&
                    s.ShowUpdateValue == 1)
                    s.NewVersionFound = today != lastCheckDate || count <= 3;
            }
        } catch (const std::exception& e) {
            s.RecordCheckError(TypeName(e) + QStringLiteral(" Error:\r") + MessageOf(e));
        }
    }

    // The event thread uses the store from now on.
    if (store && QCoreApplication::instance())
        store->MoveToThread(QCoreApplication::instance()->thread());
    // The release store publishes everything written above, the store's move included; a write
    // placed after it would race with the event thread.
    s.CheckFinished.store(true, std::memory_order_release);
}

} // namespace larkspan
