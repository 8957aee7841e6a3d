#pragma once
// The desktop's own dialogs for choosing a file or folder: modal QFileDialogs, which Qt hands to
// the desktop portal where one is in use (always inside a sandbox, where the portal's answer to
// the folder chooser is the grant itself).
//  - The folder chooser for folder grants. The portal shows the dialog's title and accept label,
//    so the message goes in the title.
//  - The save dialog for the activity log's export.

#include "PelimorApp/FolderChoosing.h"
#include "PelimorApp/SaveDialog.h"

namespace pelimor {

class FileDialogs final : public FolderChoosing, public SaveDialog {
public:
    /// Need a running QApplication; call on the main thread.
    std::optional<std::filesystem::path> chooseFolder(const Request &request) override;
    std::optional<std::filesystem::path> chooseTextFile(const std::string &proposedName) override;
};

} // namespace pelimor
