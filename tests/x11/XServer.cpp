#include "tests/x11/XServer.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <spawn.h>
#include <stdexcept>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace pelimor::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string fileText(const fs::path &path) {
    std::ifstream in(path);
    return {std::istreambuf_iterator<char>(in), {}};
}

void stop(pid_t pid) {
    kill(pid, SIGTERM);
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (waitpid(pid, nullptr, WNOHANG) != pid) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
            return;
        }
        std::this_thread::sleep_for(5ms);
    }
}

} // namespace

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
    fcntl(pipeFds[0], F_SETFD, FD_CLOEXEC);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    const std::string displayFd = std::to_string(pipeFds[1]);
    std::vector<std::string> arguments = {"/usr/bin/Xvfb", "-displayfd", displayFd, "-nolisten", "tcp",
                                          "-noreset",      "-screen",    "0",       screen};
    std::vector<char *> argv;
    for (std::string &argument : arguments) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);
    const int r = posix_spawn(&server_, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(pipeFds[1]);
    if (r != 0) {
        close(pipeFds[0]);
        fs::remove_all(folder_);
        throw std::runtime_error(std::string("could not start Xvfb: ") + std::strerror(r));
    }

    std::string number;
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (number.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
        pollfd readable{pipeFds[0], POLLIN, 0};
        if (poll(&readable, 1, 100) <= 0) {
            continue;
        }
        char buffer[32];
        const ssize_t n = read(pipeFds[0], buffer, sizeof buffer);
        if (n <= 0) {
            break;
        }
        number.append(buffer, static_cast<std::size_t>(n));
    }
    close(pipeFds[0]);
    if (number.find('\n') == std::string::npos) {
        stop(server_);
        const std::string output = fileText(log);
        fs::remove_all(folder_);
        throw std::runtime_error("Xvfb did not start: " + output);
    }
    display_ = ":" + number.substr(0, number.find('\n'));
    if (const char *previous = std::getenv("DISPLAY")) {
        previousDisplay_ = previous;
    }
    setenv("DISPLAY", display_.c_str(), 1);
}

XServer::~XServer() {
    stop(server_);
    if (previousDisplay_) {
        setenv("DISPLAY", previousDisplay_->c_str(), 1);
    } else {
        unsetenv("DISPLAY");
    }
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
}

} // namespace pelimor::testing
