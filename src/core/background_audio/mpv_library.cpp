/*
 * Opens libmpv at run time and resolves its functions into one table of pointers shared by the
 * whole process. The first mpvApi() call does the loading, and preloadMpvInBackground() makes that
 * call early on another thread. A failed load still yields a table, so loaded() must be true
 * before a pointer is called.
 */
#include "core/background_audio/mpv_library.h"

#include <QLibrary>
#include <QtGlobal>

#include <thread>
#include <type_traits>

namespace ostrel {

namespace {

MpvApi load() {
    // Never unloaded, nor destroyed at exit: mpv's threads may outlive the last engine by a
    // moment, and the program may quit while this is still loading on its thread.
#ifdef Q_OS_WIN
    auto *library = new QLibrary(QStringLiteral("libmpv-2"));
#else
    // The high 16 bits hold the API's major version: 0x20003 gives 2, so Linux looks for
    // libmpv.so.2.
    auto *library = new QLibrary(QStringLiteral("mpv"), int(MPV_CLIENT_API_VERSION >> 16));
#endif
    MpvApi api;
    if (!library->load()) {
        qWarning("The audio engine's library could not be loaded: %s",
                 qPrintable(library->errorString()));
        return api;
    }
    const auto find = [library](auto &entry, const char *name) {
        // A name the library lacks resolves to null, which loaded() detects afterwards.
        entry = reinterpret_cast<std::remove_reference_t<decltype(entry)>>(library->resolve(name));
    };
    find(api.create, "mpv_create");
    find(api.initialize, "mpv_initialize");
    find(api.terminateDestroy, "mpv_terminate_destroy");
    find(api.setOptionString, "mpv_set_option_string");
    find(api.observeProperty, "mpv_observe_property");
    find(api.setWakeupCallback, "mpv_set_wakeup_callback");
    find(api.setPropertyAsync, "mpv_set_property_async");
    find(api.commandAsync, "mpv_command_async");
    find(api.getProperty, "mpv_get_property");
    find(api.getPropertyString, "mpv_get_property_string");
    find(api.free, "mpv_free");
    find(api.freeNodeContents, "mpv_free_node_contents");
    find(api.waitEvent, "mpv_wait_event");
    find(api.errorString, "mpv_error_string");
    if (!api.loaded()) {
        qWarning("The audio engine's library lacks an entry the program needs");
        // A fresh table drops the entries that did resolve, so no partly filled one gets out.
        return MpvApi{};
    }
    return api;
}

} // namespace

bool MpvApi::loaded() const {
    return create && initialize && terminateDestroy && setOptionString && observeProperty &&
           setWakeupCallback && setPropertyAsync && commandAsync && getProperty &&
           getPropertyString && free && freeNodeContents && waitEvent && errorString;
}

const MpvApi &mpvApi() {
    // Concurrent first callers wait for one load; a failure is kept too, never retried.
    static const MpvApi api = load();
    return api;
}

void preloadMpvInBackground() {
    std::thread([] { mpvApi(); }).detach();
}

} // namespace ostrel
