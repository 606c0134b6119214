#pragma once

#include <mpv/client.h>

namespace ostrel {

// The entries of libmpv the engine calls, found when the library is loaded at run time.
// Linked in, libmpv and the libraries it pulls in (nearly two hundred) doubled the time the
// program took to show its window, though nothing plays before a song is chosen.
struct MpvApi {
    decltype(&::mpv_create) create = nullptr;
    decltype(&::mpv_initialize) initialize = nullptr;
    decltype(&::mpv_terminate_destroy) terminateDestroy = nullptr;
    decltype(&::mpv_set_option_string) setOptionString = nullptr;
    decltype(&::mpv_observe_property) observeProperty = nullptr;
    decltype(&::mpv_set_wakeup_callback) setWakeupCallback = nullptr;
    decltype(&::mpv_set_property_async) setPropertyAsync = nullptr;
    decltype(&::mpv_command_async) commandAsync = nullptr;
    decltype(&::mpv_get_property) getProperty = nullptr;
    decltype(&::mpv_get_property_string) getPropertyString = nullptr;
    decltype(&::mpv_free) free = nullptr;
    decltype(&::mpv_free_node_contents) freeNodeContents = nullptr;
    decltype(&::mpv_wait_event) waitEvent = nullptr;
    decltype(&::mpv_error_string) errorString = nullptr;

    // Every entry was found.
    bool loaded() const;
};

// libmpv's entries, loaded on the first call from any thread; a call made while another
// thread loads them waits for it. All null, with a warning, when the library is missing.
const MpvApi &mpvApi();

// Starts loading libmpv on a thread of its own, so that the first engine finds it ready.
void preloadMpvInBackground();

} // namespace ostrel
