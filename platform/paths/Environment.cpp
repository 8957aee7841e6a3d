/*
 * Reads this process's environment either whole, by walking environ, or one variable at a time
 * through getenv.
 */
#include "platform/paths/Environment.h"

#include <cstdlib>
#include <string_view>

extern char **environ;

namespace pelimor::platform {

std::map<std::string, std::string> processEnvironment() {
    std::map<std::string, std::string> table;
    for (char **entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
        const std::string_view text(*entry);
        // Only the first "=" splits, so "A=b=c" maps A to "b=c", and emplace keeps the first of
        // any duplicate names.
        const std::size_t equals = text.find('=');
        if (equals != std::string_view::npos) {
            table.emplace(std::string(text.substr(0, equals)), std::string(text.substr(equals + 1)));
        }
    }
    return table;
}

std::optional<std::string> environmentValue(const std::string &name) {
    const char *value = std::getenv(name.c_str());
    return value != nullptr ? std::optional<std::string>(value) : std::nullopt;
}

} // namespace pelimor::platform
