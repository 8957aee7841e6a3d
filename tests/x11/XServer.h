#pragma once
// A private X server for tests: Xvfb on a free display number, with $DISPLAY of this process
// pointed at it for the object's life. Failures to start throw std::runtime_error with the
// server's output.

#include <filesystem>
#include <optional>
#include <string>
#include <sys/types.h>

namespace pelimor::testing {

class XServer {
public:
    /// `screen` as Xvfb takes it: width x height x depth.
    explicit XServer(const std::string &screen = "640x480x24");
    ~XServer();
    XServer(const XServer &) = delete;
    XServer &operator=(const XServer &) = delete;

    /// ":<number>"
    const std::string &display() const { return display_; }

private:
    std::filesystem::path folder_;
    std::string display_;
    std::optional<std::string> previousDisplay_;
    pid_t server_ = -1;
};

} // namespace pelimor::testing
