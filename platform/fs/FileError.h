#pragma once
// The error the file helpers throw, and the two pieces of writing they share.

#include <stdexcept>
#include <string>
#include <string_view>

namespace pelimor::platform {

class FileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

/// The system's words for `error` (an errno value).
std::string errorText(int error);

/// Writes all of `data` to `fd`, going on after interrupted and short writes. Throws `FileError`
/// naming `name` when the system refuses.
void writeAll(int fd, std::string_view data, const std::string &name);

} // namespace pelimor::platform
