// Feeds arbitrary bytes to the hook installer as an agent's configuration file. Whatever the file
// holds, an uninstall that finds nothing of Pelimor's leaves it byte for byte as it was, and the
// installer either refuses and leaves it so too, or brings it to the current state, which a second
// install leaves byte for byte as it is; uninstalling then leaves none of Pelimor's entries, and gives
// back byte for byte a file that held none of them. Installed into a file that held none, Pelimor's
// entry comes last in its list, and every line of the file stays whole, its added lines ending as the
// file's own do.

#include "PelimorCore/AgentHookInstaller.h"
#include "PelimorCore/EditableJson.h"
#include "platform/fs/AtomicFile.h"
#include "tests/core/KeptLines.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdlib.h>

using namespace pelimor;
namespace fs = std::filesystem;

namespace {

struct TemporaryFolder {
    TemporaryFolder() {
        char pattern[] = "/tmp/pelimor-installer-fuzz-XXXXXX";
        path = mkdtemp(pattern);
    }
    ~TemporaryFolder() {
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
    fs::path path;
};

const fs::path &folder() {
    static const TemporaryFolder temporary;
    return temporary.path;
}

std::string contents(const fs::path &path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const fs::path file = folder() / "settings.json";
    const std::string input(reinterpret_cast<const char *>(data), size);
    fs::remove(file);
    fs::remove(folder() / "settings.json.pelimor-backup");
    platform::writeFileAtomically(file, input);

    const std::string tool = folder().string() + "/it's a copy/pelimor-hook";
    AgentHookInstaller installer = [&] {
        switch (size % 4) {
        case 0:
            return AgentHookInstaller::claude(tool, file);
        case 1:
            return AgentHookInstaller::cursor(tool, file);
        case 2:
            return AgentHookInstaller::antigravity(tool, file);
        default:
            return AgentHookInstaller::droid(tool, folder());
        }
    }();
    installer.configURL = file;
    installer.legacyConfigURL.reset();
    fs::remove(installer.addedURL());
    bool json = false;
    try {
        json = pelimor::EditableJson::parse(input).document() == input;
    } catch (const std::exception &) {
    }

    const bool hadOurs = installer.isInstalled();
    if (!hadOurs) {
        try {
            installer.uninstall();
        } catch (const std::exception &) {
        }
        if (contents(file) != input || fs::exists(installer.backupURL())) {
            std::abort();
        }
    }

    try {
        installer.install();
    } catch (const std::exception &) {
        if (contents(file) != input) {
            std::abort();
        }
        return 0;
    }
    if (!installer.isCurrent() || installer.ourPositions().size() != installer.events.size()) {
        std::abort();
    }
    // A second install renews the entries where they stand: the file comes back byte for byte.
    const std::string installed = contents(file);
    if (json && !hadOurs) {
        if (pelimor::testing::firstLineNotKept(input, installed)) {
            std::abort();
        }
        const nlohmann::json top = installer.load();
        using Kind = AgentHookInstaller::Layout::Kind;
        const nlohmann::json &table = installer.layout.kind == Kind::topLevel ? top
                                      : installer.layout.kind == Kind::named ? top.at(installer.layout.member)
                                                                             : top.at("hooks");
        for (const AgentHookInstaller::Position &position : installer.ourPositions()) {
            if (position.group + 1 != static_cast<int>(table.at(position.event).size())) {
                std::abort();
            }
        }
    }
    installer.install();
    if (contents(file) != installed) {
        std::abort();
    }
    installer.uninstall();
    if (installer.isInstalled() || (json && !hadOurs && contents(file) != input)) {
        std::abort();
    }
    return 0;
}
