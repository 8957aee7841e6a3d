#include "PelimorApp/HookServerListener.h"

namespace pelimor {

HookServerListener::HookServerListener(std::uint16_t port, FailureCallback onFailure, Handler handler)
    : server_(port, std::move(onFailure), std::move(handler)) {}

HookListener::Factory HookServerListener::factory() {
    return
        [](std::uint16_t port, FailureCallback onFailure, Handler handler) -> std::unique_ptr<HookListener> {
            return std::make_unique<HookServerListener>(port, std::move(onFailure), std::move(handler));
        };
}

void HookServerListener::start(const std::filesystem::path &tokenURL) {
    server_.onReady = onReady;
    server_.start(tokenURL);
}

void HookServerListener::stop() {
    server_.stop();
}

} // namespace pelimor
