#include "PelimorCore/HookToken.h"

#include "PelimorCore/util/Text.h"
#include "platform/fs/AtomicFile.h"
#include "platform/fs/PrivateFolder.h"
#include "platform/random/SecureRandom.h"

#include <cstddef>
#include <optional>
#include <utility>

namespace pelimor {
namespace {

constexpr std::size_t tokenBytes = 32;
constexpr std::size_t shortestReusableToken = 32;

std::string newToken() {
    std::optional<std::string> token = platform::secureRandomHex(tokenBytes);
    if (!token) {
        throw platform::FileError("The file “hook-token” couldn’t be saved.");
    }
    return std::move(*token);
}

} // namespace

std::string HookToken::loadOrCreate(const std::filesystem::path &at) {
    const std::filesystem::path parent = at.parent_path();
    const std::string name = at.filename().string();
    // The folder is made the user's alone first: in a folder others may write, or one reached
    // through a link, the file we check is not necessarily the file we later use.
    const platform::PrivateFolder folder = platform::PrivateFolder::prepare(parent.empty() ? "." : parent);
    // Only a file nobody else could have read or written is reused: a token others know is no
    // secret, and a second name (a hard link) could make any file of the user's the token that every
    // hook request carries.
    if (std::optional<std::string> bytes =
            folder.readOwnFile(name, platform::PrivateFolder::Access::ownerOnly)) {
        if (std::string existing = trimmedWhitespace(*bytes);
            graphemeCount(existing) >= shortestReusableToken) {
            return existing;
        }
    }
    std::string token = newToken();
    // Replacing the entry, never writing into it, leaves whatever a link led to untouched.
    folder.replaceFile(name, token, 0600);
    return token;
}

} // namespace pelimor
