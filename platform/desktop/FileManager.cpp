/*
 * Shows a file in the desktop's file manager. The D-Bus ShowItems call is tried first; its URI
 * comes from fileURI, which percent-encodes the path. When that call fails, xdg-open is spawned on
 * the file's folder, and the spawn waits for the program's exit status.
 */
#include "platform/desktop/FileManager.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

// The process environment, which is passed unchanged to the spawned opener.
extern char **environ;

namespace pelimor::platform {
namespace {

constexpr const char *fileManagerName = "org.freedesktop.FileManager1";
constexpr const char *fileManagerPath = "/org/freedesktop/FileManager1";
constexpr const char *fileManagerInterface = "org.freedesktop.FileManager1";

/// A file manager started on demand by the bus may take a few seconds to answer its first call.
constexpr std::chrono::milliseconds fileManagerTimeout{10000};

// Letters, digits and "-._~" pass through unencoded; every other byte except "/" is escaped.
bool unreserved(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_' || c == '~';
}

} // namespace

std::string fileURI(const std::filesystem::path &path) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string uri = "file://";
    for (const char c : path.string()) {
        const auto byte = static_cast<unsigned char>(c);
        if (unreserved(byte) || byte == '/') {
            uri += c;
        } else {
            uri += '%';
            // The high four bits give the first hex digit and the low four bits the second, so
            // 0xC3 becomes "%C3".
            uri += hex[byte >> 4];
            uri += hex[byte & 0x0f];
        }
    }
    return uri;
}

bool showItemInFileManager(BusConnection &bus, const std::filesystem::path &file) {
    const std::string uri = fileURI(file);
    // ShowItems(as uris, s startupId); an empty startup id lets the file manager take focus as it can.
    sd_bus_message *message = nullptr;
    if (sd_bus_message_new_method_call(bus.get(), &message, fileManagerName, fileManagerPath,
                                       fileManagerInterface, "ShowItems") < 0) {
        return false;
    }
    BusMessage call(message);
    const char *uris[] = {uri.c_str(), nullptr};
    if (sd_bus_message_append_strv(message, const_cast<char **>(uris)) < 0 ||
        sd_bus_message_append(message, "s", "") < 0) {
        return false;
    }
    sd_bus_error error = SD_BUS_ERROR_NULL;
    sd_bus_message *reply = nullptr;
    // sd_bus_call takes microseconds, so the 10000 ms used by revealInFileManager becomes
    // 10,000,000.
    const auto timeout = std::chrono::duration_cast<std::chrono::microseconds>(bus.timeout()).count();
    const int r = sd_bus_call(bus.get(), message, static_cast<std::uint64_t>(timeout), &error, &reply);
    // The error's details are not used; only the sign of r decides the result.
    sd_bus_error_free(&error);
    BusMessage answer(reply);
    return r >= 0;
}

bool openFolder(const std::filesystem::path &folder, const std::filesystem::path &opener) {
    if (!folder.is_absolute()) {
        return false;
    }
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
    // Descriptor 0 is opened read-only and 1 and 2 write-only, so the opener never reads from or
    // writes to our terminal.
    for (int fd = 0; fd <= 2; ++fd) {
        posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
    }
    // A session of its own: a file manager that xdg-open starts in the foreground outlives us and
    // does not share our terminal's signals.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
    const std::string program = opener.string();
    const std::string argument = folder.string();
    // argv[0] is always "xdg-open", whatever path `opener` names.
    char *const argv[] = {const_cast<char *>("xdg-open"), const_cast<char *>(argument.c_str()), nullptr};
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, program.c_str(), &actions, &attributes, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (spawned != 0) {
        return false;
    }
    int status = 0;
    // An interrupted wait is retried; any other wait failure counts as failure.
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) {
            return false;
        }
    }
    // A child killed by a signal, or exiting with a nonzero status, returns false.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void revealInFileManager(const std::filesystem::path &file) {
    if (auto bus = BusConnection::open(BusKind::session, fileManagerTimeout);
        bus && showItemInFileManager(*bus, file)) {
        return;
    }
    // openFolder's result is ignored. It refuses a relative parent path.
    openFolder(file.parent_path());
}

} // namespace pelimor::platform
