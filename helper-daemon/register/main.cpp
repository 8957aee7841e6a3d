// pelimor-helper-register: registers or removes the helper daemon's system-bus activation file,
// systemd unit and bus policy. The application runs it as root through pkexec:
//
//   pelimor-helper-register install|uninstall
//
// It takes no path from its caller: what it writes and where were fixed when it was built. A test
// build (PELIMOR_HELPER_REGISTER_TEST_BUILD) also takes --root=<absolute folder>, under which it
// writes instead of "/", and then neither needs root nor touches systemd or the system bus.
// Exit statuses are those of RegistrationStatus.

#include "helper-daemon/register/HelperRegistration.h"
#include "helper-daemon/register/RegistrationStatus.h"

#include <cstdio>
#include <optional>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

#ifndef PELIMOR_HELPER_REGISTER_TEST_BUILD
#define PELIMOR_HELPER_REGISTER_TEST_BUILD 0
#endif

using namespace pelimor::helper;

namespace {

int usage() {
    std::fprintf(stderr, "usage: pelimor-helper-register install|uninstall\n");
    return RegistrationStatus::usage;
}

} // namespace

int main(int argc, char **argv) {
    std::optional<std::string_view> action;
    std::filesystem::path root = "/";
    bool testRoot = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        if ((argument == "install" || argument == "uninstall") && !action) {
            action = argument;
            continue;
        }
#if PELIMOR_HELPER_REGISTER_TEST_BUILD
        if (argument.starts_with("--root=") && !testRoot) {
            root = argument.substr(7);
            testRoot = true;
            if (!root.is_absolute()) {
                return usage();
            }
            continue;
        }
#endif
        return usage();
    }
    if (!action) {
        return usage();
    }
    if (!testRoot && geteuid() != 0) {
        std::fprintf(stderr, "pelimor-helper-register: must run as root (through pkexec)\n");
        return RegistrationStatus::notRoot;
    }
    // The files are read by the system bus and systemd whatever umask pkexec passed on.
    umask(022);

    try {
        if (*action == "install") {
            registerHelper(root);
            if (!testRoot) {
                reloadSystemServices();
            }
        } else {
            if (!testRoot) {
                stopRunningHelper();
            }
            unregisterHelper(root);
            if (!testRoot) {
                reloadSystemServices();
            }
        }
    } catch (const RegistrationError &error) {
        std::fprintf(stderr, "pelimor-helper-register: %s\n", error.what());
        return error.status();
    }
    return RegistrationStatus::ok;
}
