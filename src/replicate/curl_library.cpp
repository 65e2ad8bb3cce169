/*
 * Loads libcurl at run time and fills a table with pointers to its functions. OpenCurl and Curl
 * both go through Opened(), whose static runs Load() once and keeps the outcome, a failure
 * included. Load() opens the library, looks up each function by name and initialises libcurl only
 * when none is missing.
 */
#include "replicate/curl_library.h"

#include <QLibrary>

namespace larkspan {
namespace {

struct OpenedCurl {
    CurlLibrary functions;
    QString error; // empty when every function was found
};

// The pointer type is deduced from the table's field, so the cast follows the signature declared
// in curl.h.
template <typename Function>
bool Resolve(QLibrary& library, const char* name, Function& function, QString& error) {
    function = reinterpret_cast<Function>(library.resolve(name));
    // Keeps the first missing name only; later lookups still run but leave the text alone.
    if (!function && error.isEmpty())
        error =
            QStringLiteral("libcurl lacks %1: %2").arg(QLatin1String(name), library.errorString());
    return function != nullptr;
}

OpenedCurl Load() {
    OpenedCurl opened;
#ifdef Q_OS_WIN
    QLibrary library(QStringLiteral("libcurl"));
#else
    QLibrary library(QStringLiteral("curl"), 4); // the ABI version of libcurl.so.4
#endif
    if (!library.load()) {
        opened.error =
            QStringLiteral("The HTTP library could not be loaded: %1").arg(library.errorString());
        return opened;
    }
    // The library stays loaded for the rest of the run (QLibrary never unloads it here).
    CurlLibrary& f = opened.functions;
    QString& e = opened.error;
    Resolve(library, "curl_global_init", f.global_init, e);
    Resolve(library, "curl_easy_init", f.easy_init, e);
    Resolve(library, "curl_easy_setopt", f.easy_setopt, e);
    Resolve(library, "curl_easy_getinfo", f.easy_getinfo, e);
    Resolve(library, "curl_easy_strerror", f.easy_strerror, e);
    Resolve(library, "curl_easy_cleanup", f.easy_cleanup, e);
    Resolve(library, "curl_multi_init", f.multi_init, e);
    Resolve(library, "curl_multi_add_handle", f.multi_add_handle, e);
    Resolve(library, "curl_multi_perform", f.multi_perform, e);
    Resolve(library, "curl_multi_info_read", f.multi_info_read, e);
    Resolve(library, "curl_multi_poll", f.multi_poll, e);
    Resolve(library, "curl_multi_remove_handle", f.multi_remove_handle, e);
    Resolve(library, "curl_multi_cleanup", f.multi_cleanup, e);
    Resolve(library, "curl_slist_append", f.slist_append, e);
    Resolve(library, "curl_slist_free_all", f.slist_free_all, e);
    // An empty error proves that global_init was found, so it can be called. Running it within the
    // static's initialisation means no thread gets the table before libcurl is initialised.
    if (e.isEmpty() && f.global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK)
        e = QStringLiteral("The HTTP library could not be initialised.");
    return opened;
}

// Opened on first use; the initialisation of a function's static is thread-safe.
const OpenedCurl& Opened() {
    static const OpenedCurl opened = Load();
    return opened;
}

} // namespace

bool OpenCurl(QString& error) {
    const OpenedCurl& opened = Opened();
    // Overwritten on success too, with an empty text.
    error = opened.error;
    return opened.error.isEmpty();
}

const CurlLibrary& Curl() {
    // Called first, this would itself trigger the load, but a failure would show only as null
    // pointers in the table.
    return Opened().functions;
}

} // namespace larkspan
