#pragma once
// The application's hook listener: the loopback `HookServer`.

#include "PelimorApp/HookListener.h"
#include "platform/proc/ProcessTable.h"

#include <memory>

namespace pelimor {

class HookServerListener final : public HookListener {
public:
    HookServerListener(std::uint16_t port, FailureCallback onFailure, Handler handler);

    /// Makes `HookServerListener`s.
    static Factory factory();

    void start(const std::filesystem::path &tokenURL) override;
    void stop() override;

private:
    /// Read on the listener's thread only, to find a sandboxed hook tool's agent; declared first so
    /// that it outlives the server's thread.
    std::unique_ptr<platform::ProcessTable> processes_;
    HookServer server_;
};

} // namespace pelimor
