#include "platform/sound/Chime.h"

#include <canberra.h>

namespace pelimor::platform {

struct CanberraChime::Context {
    ca_context *context = nullptr;
    ~Context() {
        if (context != nullptr) {
            ca_context_destroy(context);
        }
    }
};

CanberraChime::CanberraChime() : context_(std::make_unique<Context>()) {}

CanberraChime::~CanberraChime() = default;

bool CanberraChime::play() {
    // The context connects to the sound server on first use and is kept; a server that went away
    // makes the play fail, and a new context is tried next time.
    if (context_->context == nullptr) {
        if (ca_context_create(&context_->context) != CA_SUCCESS) {
            context_->context = nullptr;
            return false;
        }
        ca_context_change_props(context_->context, CA_PROP_APPLICATION_NAME, "Pelimor", nullptr);
    }
    const int result = ca_context_play(context_->context, 0, CA_PROP_EVENT_ID, "complete",
                                       CA_PROP_EVENT_DESCRIPTION, "Lid closed, staying awake", nullptr);
    if (result != CA_SUCCESS) {
        ca_context_destroy(context_->context);
        context_->context = nullptr;
        return false;
    }
    return true;
}

} // namespace pelimor::platform
