#pragma once
// Asking the user where to save a file. The application's dialog lives with the views; tests hand
// the controller the answer the user would give.

#include <filesystem>
#include <optional>
#include <string>

namespace pelimor {

class SaveDialog {
public:
    virtual ~SaveDialog() = default;
    /// Asks for a plain-text file to save, proposing `proposedName`; brings the application to the
    /// front and waits for the answer. None when the user cancels.
    virtual std::optional<std::filesystem::path> chooseTextFile(const std::string &proposedName) = 0;
};

} // namespace pelimor
