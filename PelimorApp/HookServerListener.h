#pragma once
// The application's hook listener: the loopback `HookServer`.

#include "PelimorApp/HookListener.h"

namespace pelimor {

class HookServerListener final : public HookListener {
public:
    HookServerListener(std::uint16_t port, FailureCallback onFailure, Handler handler);

    /// Makes `HookServerListener`s.
    static Factory factory();

    void start(const std::filesystem::path &tokenURL) override;
    void stop() override;

private:
    HookServer server_;
};

} // namespace pelimor
