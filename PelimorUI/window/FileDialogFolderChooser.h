#pragma once
// The desktop's folder chooser for folder grants: a modal QFileDialog. Qt hands it to the desktop
// portal where one is in use (always inside a sandbox, where the portal's answer is the grant
// itself); the portal shows the dialog's title and accept label, so the message goes in the title.

#include "PelimorUI/FolderChoosing.h"

namespace pelimor {

class FileDialogFolderChooser final : public FolderChoosing {
public:
    /// Needs a running QApplication; call on the main thread.
    std::optional<std::filesystem::path> chooseFolder(const Request &request) override;
};

} // namespace pelimor
