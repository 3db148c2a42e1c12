#pragma once

// Calls go through the pointers below, which curl's type-checking macros can't wrap.
#define CURL_DISABLE_TYPECHECK
#include <curl/curl.h>

#include <QString>

// libcurl, loaded on the first request instead of with the program: with its TLS, name and
// protocol libraries it is a large share of what the dynamic loader does before the tray icon
// can show, and nothing needs it that early.
struct CurlApi {
    decltype(&::curl_global_init) global_init = nullptr;
    decltype(&::curl_easy_init) easy_init = nullptr;
    decltype(&::curl_easy_setopt) easy_setopt = nullptr;
    decltype(&::curl_easy_getinfo) easy_getinfo = nullptr;
    decltype(&::curl_easy_cleanup) easy_cleanup = nullptr;
    decltype(&::curl_easy_strerror) easy_strerror = nullptr;
    decltype(&::curl_multi_init) multi_init = nullptr;
    decltype(&::curl_multi_setopt) multi_setopt = nullptr;
    decltype(&::curl_multi_add_handle) multi_add_handle = nullptr;
    decltype(&::curl_multi_remove_handle) multi_remove_handle = nullptr;
    decltype(&::curl_multi_socket_action) multi_socket_action = nullptr;
    decltype(&::curl_multi_info_read) multi_info_read = nullptr;
    decltype(&::curl_multi_cleanup) multi_cleanup = nullptr;
    decltype(&::curl_slist_append) slist_append = nullptr;
    decltype(&::curl_slist_free_all) slist_free_all = nullptr;

    // Loads the library once, and initialises it, on the first call from any thread. Null when
    // it can't be loaded; `error` then says why.
    static const CurlApi *get(QString *error = nullptr);
};
