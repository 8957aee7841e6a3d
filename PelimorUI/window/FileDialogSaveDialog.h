#pragma once
// The desktop's save dialog for the activity log's export: a modal QFileDialog, which Qt hands to
// the desktop portal where one is in use.

#include "PelimorUI/SaveDialog.h"

namespace pelimor {

class FileDialogSaveDialog final : public SaveDialog {
public:
    /// Needs a running QApplication; call on the main thread.
    std::optional<std::filesystem::path> chooseTextFile(const std::string &proposedName) override;
};

} // namespace pelimor
