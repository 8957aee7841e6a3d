#include "platform/sound/Chime.h"

#include <canberra.h>
#include <dlfcn.h>

namespace pelimor::platform {

namespace {

// libcanberra and the sound libraries it brings in are loaded at the first chime only: most runs
// never chime, and loading them costs memory for as long as the application runs.
struct Canberra {
    decltype(&ca_context_create) create = nullptr;
    decltype(&ca_context_destroy) destroy = nullptr;
    decltype(&ca_context_change_props) changeProps = nullptr;
    decltype(&ca_context_play) play = nullptr;

    // Never unloaded: the sound server's client library it loads keeps threads and handlers of its own.
    static bool load(const char *name, Canberra &to) {
        void *handle = ::dlopen(name, RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr) {
            return false;
        }
        to.create = reinterpret_cast<decltype(create)>(::dlsym(handle, "ca_context_create"));
        to.destroy = reinterpret_cast<decltype(destroy)>(::dlsym(handle, "ca_context_destroy"));
        to.changeProps = reinterpret_cast<decltype(changeProps)>(::dlsym(handle, "ca_context_change_props"));
        to.play = reinterpret_cast<decltype(play)>(::dlsym(handle, "ca_context_play"));
        return to.create != nullptr && to.destroy != nullptr && to.changeProps != nullptr &&
               to.play != nullptr;
    }
};

} // namespace

const char *const CanberraChime::libraryName = "libcanberra.so.0";

struct CanberraChime::Context {
    const char *library;
    bool loadTried = false;
    bool loaded = false;
    Canberra canberra;
    ca_context *context = nullptr;
    ~Context() {
        if (context != nullptr) {
            canberra.destroy(context);
        }
    }
};

CanberraChime::CanberraChime(const char *library) : context_(std::make_unique<Context>()) {
    context_->library = library;
}

CanberraChime::~CanberraChime() = default;

bool CanberraChime::play() {
    // A library that is not there stays missing for this run; trying it again at every chime would
    // only repeat the search.
    if (!context_->loadTried) {
        context_->loadTried = true;
        context_->loaded = Canberra::load(context_->library, context_->canberra);
    }
    if (!context_->loaded) {
        return false;
    }
    const Canberra &ca = context_->canberra;
    // The context connects to the sound server on first use and is kept; a server that went away
    // makes the play fail, and a new context is tried next time.
    if (context_->context == nullptr) {
        if (ca.create(&context_->context) != CA_SUCCESS) {
            context_->context = nullptr;
            return false;
        }
        ca.changeProps(context_->context, CA_PROP_APPLICATION_NAME, "Pelimor", nullptr);
    }
    const int result = ca.play(context_->context, 0, CA_PROP_EVENT_ID, "complete", CA_PROP_EVENT_DESCRIPTION,
                               "Lid closed, staying awake", nullptr);
    if (result != CA_SUCCESS) {
        ca.destroy(context_->context);
        context_->context = nullptr;
        return false;
    }
    return true;
}

} // namespace pelimor::platform
