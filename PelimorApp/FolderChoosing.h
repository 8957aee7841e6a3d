#pragma once
// The open panel in which the user grants the application one folder: a modal folder chooser that
// opens in a given folder, shows hidden files, lets the user pick exactly one folder and no file,
// and says why it is asked. The application's shell gives the desktop's chooser (QFileDialog, which
// in a sandbox is the desktop portal's, the grant itself); tests give the answer.

#include <filesystem>
#include <optional>
#include <string>

namespace pelimor {

class FolderChoosing {
public:
    struct Request {
        /// Why the folder is asked for, shown with the chooser.
        std::string message;
        /// The text of the button that accepts the choice.
        std::string prompt;
        /// Where the chooser opens.
        std::filesystem::path folder;

        bool operator==(const Request &) const = default;
    };

    virtual ~FolderChoosing() = default;

    /// Brings the application to the front and runs the chooser modally; the folder the user chose,
    /// or none when the user cancelled.
    virtual std::optional<std::filesystem::path> chooseFolder(const Request &request) = 0;
};

} // namespace pelimor
