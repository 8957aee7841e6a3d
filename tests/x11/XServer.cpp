/*
 * Starts Xvfb on a display number that Xvfb picks itself, reads that number over a pipe, and
 * points this process's DISPLAY at it until destruction. Destruction stops the server, restores or
 * unsets DISPLAY and removes the temporary folder that holds the log. Each failure while starting
 * removes the folder and throws.
 */
#include "tests/x11/XServer.h"

#include "tests/support/ChildProcess.h"

#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <stdexcept>
#include <unistd.h>

namespace pelimor::testing {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

XServer::XServer(const std::string &screen) {
    char pattern[] = "/tmp/pelimor-x-XXXXXX";
    if (mkdtemp(pattern) == nullptr) {
        throw std::runtime_error("could not create a folder for the X server");
    }
    folder_ = pattern;
    const fs::path log = folder_ / "Xvfb.log";

    // Xvfb picks a free display number and writes it to the descriptor once it accepts clients.
    int pipeFds[2];
    if (pipe(pipeFds) != 0) {
        throw std::runtime_error("could not create a pipe");
    }
    // Only the reading end is close-on-exec, so Xvfb does not hold it as well.
    fcntl(pipeFds[0], F_SETFD, FD_CLOEXEC);
    const std::string displayFd = std::to_string(pipeFds[1]);
    try {
        // The pipe's writing end is inherited as it is (no close-on-exec): Xvfb writes to it.
        server_ = startChild({"/usr/bin/Xvfb", "-displayfd", displayFd, "-nolisten", "tcp", "-noreset",
                              "-screen", "0", screen},
                             {.log = log, .appendToLog = true});
    } catch (...) {
        close(pipeFds[0]);
        close(pipeFds[1]);
        fs::remove_all(folder_);
        throw;
    }
    // Closing this copy of the writing end leaves Xvfb as its only holder.
    close(pipeFds[1]);

    const std::optional<std::string> number = firstLine(pipeFds[0], 20s);
    close(pipeFds[0]);
    if (!number) {
        stopChild(server_);
        const std::string output = fileText(log);
        fs::remove_all(folder_);
        throw std::runtime_error("Xvfb did not start: " + output);
    }
    display_ = ":" + *number;
    // The old DISPLAY is kept for the destructor to restore; when there was none, the destructor
    // unsets DISPLAY again.
    if (const char *previous = std::getenv("DISPLAY")) {
        previousDisplay_ = previous;
    }
    setenv("DISPLAY", display_.c_str(), 1);
}

XServer::~XServer() {
    stopChild(server_);
    if (previousDisplay_) {
        setenv("DISPLAY", previousDisplay_->c_str(), 1);
    } else {
        unsetenv("DISPLAY");
    }
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
}

} // namespace pelimor::testing
