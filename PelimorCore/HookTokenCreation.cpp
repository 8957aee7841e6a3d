#include "PelimorCore/HookToken.h"

#include "PelimorCore/util/Text.h"
#include "platform/fs/AtomicFile.h"
#include "platform/fs/FileSystem.h"
#include "platform/fs/PrivateFiles.h"
#include "platform/random/SecureRandom.h"

#include <array>
#include <cstddef>

namespace pelimor {
namespace {

constexpr std::size_t tokenBytes = 32;
constexpr std::size_t shortestReusableToken = 32;

std::string newToken() {
    std::array<std::byte, tokenBytes> bytes{};
    if (!platform::fillSecureRandom(bytes)) {
        throw platform::FileError("The file “hook-token” couldn’t be saved.");
    }
    static constexpr char digits[] = "0123456789abcdef";
    std::string token;
    token.reserve(2 * tokenBytes);
    for (std::byte b : bytes) {
        const auto value = std::to_integer<unsigned>(b);
        token.push_back(digits[value >> 4]);
        token.push_back(digits[value & 0xf]);
    }
    return token;
}

} // namespace

std::string HookToken::loadOrCreate(const std::filesystem::path &at) {
    if (platform::isPrivateRegularFile(at)) {
        if (std::optional<std::string> existing = read(at);
            existing && graphemeCount(*existing) >= shortestReusableToken) {
            return *existing;
        }
    }
    std::string token = newToken();
    if (!at.parent_path().empty()) {
        platform::createFolders(at.parent_path(), 0700);
    }
    // The old entry goes first: a token that others could read, or replace with one they know, is
    // no secret, and a short or unreadable one is of no use to any reader. Writing over it would
    // keep its mode and owner, or write through a symlink, where a fresh file is private from its
    // first byte.
    platform::removeFileEntry(at);
    platform::writeFileAtomically(at, token, 0600);
    return token;
}

} // namespace pelimor
