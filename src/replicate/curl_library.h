#pragma once

#include <QString>

#include <curl/curl.h>

namespace larkspan {

// The functions of libcurl that the transport calls, found when libcurl is opened.
// libcurl and the TLS, name lookup and authentication libraries below it take long to
// load, and nothing needs them before the first request, so the program opens libcurl
// then rather than when it starts.
struct CurlLibrary {
    decltype(&::curl_global_init) global_init = nullptr;
    decltype(&::curl_easy_init) easy_init = nullptr;
    decltype(&::curl_easy_setopt) easy_setopt = nullptr;
    decltype(&::curl_easy_getinfo) easy_getinfo = nullptr;
    decltype(&::curl_easy_strerror) easy_strerror = nullptr;
    decltype(&::curl_easy_cleanup) easy_cleanup = nullptr;
    decltype(&::curl_multi_init) multi_init = nullptr;
    decltype(&::curl_multi_add_handle) multi_add_handle = nullptr;
    decltype(&::curl_multi_perform) multi_perform = nullptr;
    decltype(&::curl_multi_info_read) multi_info_read = nullptr;
    decltype(&::curl_multi_poll) multi_poll = nullptr;
    decltype(&::curl_multi_remove_handle) multi_remove_handle = nullptr;
    decltype(&::curl_multi_cleanup) multi_cleanup = nullptr;
    decltype(&::curl_slist_append) slist_append = nullptr;
    decltype(&::curl_slist_free_all) slist_free_all = nullptr;
};

// Opens libcurl and runs its global initialisation, once per process and from any
// thread. False, with the reason in `error`, when libcurl cannot be opened or lacks a
// function; every later call gives the same answer.
bool OpenCurl(QString& error);

// The opened library; only valid after OpenCurl has returned true.
const CurlLibrary& Curl();

} // namespace larkspan
