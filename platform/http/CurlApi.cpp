/*
 * Opens libcurl at run time and fills a table of function pointers that callers use in place of
 * linked functions. get() runs load() once for the process and keeps its result, good or bad, in a
 * static, so a failure is not tried again and the returned pointer stays valid while the program
 * runs. load() marks the table as usable only after the symbols are found and curl_global_init has
 * succeeded.
 */
#include "platform/http/CurlApi.h"

#include <dlfcn.h>
#include <mutex>

namespace {

struct Loaded {
    CurlApi api;
    bool ok = false;
    QString error;
};

// Looks up one symbol and stores it as the field's type. The cast accepts any pairing, so name and
// field must be matched by hand; on failure `missing` holds the name for the error text.
template <typename Function>
bool resolve(void *library, const char *name, Function &function, QString &missing) {
    function = reinterpret_cast<Function>(dlsym(library, name));
    if (!function) missing = QString::fromLatin1(name);
    return function != nullptr;
}

Loaded load() {
    Loaded loaded;
    // The soname the headers were written for: another major version is another interface.
    void *library = dlopen("libcurl.so.4", RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        loaded.error =
            QStringLiteral("libcurl can't be loaded: ") + QString::fromLocal8Bit(dlerror());
        return loaded;
    }
    CurlApi &api = loaded.api;
    QString missing;
    // The chain stops at the first symbol not found, so `missing` names that one.
    const bool all =
        resolve(library, "curl_global_init", api.global_init, missing) &&
        resolve(library, "curl_easy_init", api.easy_init, missing) &&
        resolve(library, "curl_easy_setopt", api.easy_setopt, missing) &&
        resolve(library, "curl_easy_getinfo", api.easy_getinfo, missing) &&
        resolve(library, "curl_easy_cleanup", api.easy_cleanup, missing) &&
        resolve(library, "curl_easy_strerror", api.easy_strerror, missing) &&
        resolve(library, "curl_multi_init", api.multi_init, missing) &&
        resolve(library, "curl_multi_setopt", api.multi_setopt, missing) &&
        resolve(library, "curl_multi_add_handle", api.multi_add_handle, missing) &&
        resolve(library, "curl_multi_remove_handle", api.multi_remove_handle, missing) &&
        resolve(library, "curl_multi_socket_action", api.multi_socket_action, missing) &&
        resolve(library, "curl_multi_info_read", api.multi_info_read, missing) &&
        resolve(library, "curl_multi_cleanup", api.multi_cleanup, missing) &&
        resolve(library, "curl_slist_append", api.slist_append, missing) &&
        resolve(library, "curl_slist_free_all", api.slist_free_all, missing);
    if (!all) {
        loaded.error = QStringLiteral("libcurl lacks ") + missing;
        return loaded;
    }
    if (api.global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
        loaded.error = QStringLiteral("libcurl can't be initialised");
        return loaded;
    }
    // Kept loaded for the life of the process: curl's TLS libraries don't unload cleanly.
    loaded.ok = true;
    return loaded;
}

}  // namespace

const CurlApi *CurlApi::get(QString *error) {
    static Loaded loaded;
    static std::once_flag once;
    // Other threads wait here until load() is done, so that none reads the table half filled.
    std::call_once(once, [] { loaded = load(); });
    if (!loaded.ok && error) *error = loaded.error;
    return loaded.ok ? &loaded.api : nullptr;
}
