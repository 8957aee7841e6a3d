#pragma once
// A short Python program run as another local user ("nobody") through runuser, for tests that show
// what a process of another user can and cannot do to ours. Only root can start one; a test calls
// `unavailable()` first and skips when it gives a reason.

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace pelimor::testing {

class OtherUserProgram {
public:
    static constexpr const char *userName = "nobody";

    /// Why no such program can run here (not root; runuser, /usr/bin/python3 or the user missing);
    /// none when it can.
    static std::optional<std::string> unavailable();
    /// The other user's id.
    static uid_t uid();
    /// A folder "shared" made in `parent` that every user may write in, sticky as /tmp is, with
    /// `parent` opened for every user to pass: where the other user can place a file or link.
    static std::filesystem::path sharedFolderIn(const std::filesystem::path &parent);

    /// A program that puts a file of the other user's at argv[1] holding argv[2] and, when argv[3] is
    /// given, a link of theirs to it at argv[3]; it says "placed" when done, then waits for its input
    /// to close.
    static constexpr const char *placeFileAndLink = R"(
import os, sys
with open(sys.argv[1], "w") as f:
    f.write(sys.argv[2])
if len(sys.argv) > 3:
    os.symlink(sys.argv[1], sys.argv[3])
print("placed", flush=True)
sys.stdin.read()
)";

    /// Starts `/usr/bin/python3 -I -c script arguments…` as the other user, with pipes on its
    /// standard input and output. Throws std::runtime_error when it cannot start.
    OtherUserProgram(const std::string &script, const std::vector<std::string> &arguments);
    /// Closes its standard input and waits for it to end; one still running after 10 s is stopped.
    ~OtherUserProgram();
    OtherUserProgram(const OtherUserProgram &) = delete;
    OtherUserProgram &operator=(const OtherUserProgram &) = delete;

    /// The next line it writes, without its line end; none when it writes no whole line within
    /// `timeout` or ends first.
    std::optional<std::string> readLine(std::chrono::milliseconds timeout = std::chrono::seconds(10));
    /// Closes its standard input, which the programs here take as the sign to end.
    void closeInput();

private:
    pid_t pid = -1;
    int input = -1;
    int output = -1;
    std::string buffered;
};

} // namespace pelimor::testing
