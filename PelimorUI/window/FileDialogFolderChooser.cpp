#include "PelimorUI/window/FileDialogFolderChooser.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QString>

namespace pelimor {

std::optional<std::filesystem::path> FileDialogFolderChooser::chooseFolder(const Request &request) {
    QFileDialog dialog(nullptr, QString::fromStdString(request.message),
                       QString::fromStdString(request.folder.string()));
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly, true);
    // The agents' folders are hidden ones (".claude"), so hidden entries must show.
    dialog.setFilter(QDir::AllDirs | QDir::Hidden | QDir::NoDotAndDotDot);
    dialog.setLabelText(QFileDialog::Accept, QString::fromStdString(request.prompt));
    dialog.setWindowModality(Qt::ApplicationModal);
    // The request comes from a click in the tray panel or a window; the chooser must come up in
    // front of whatever application has the focus now.
    dialog.show();
    dialog.raise();
    dialog.activateWindow();
    if (dialog.exec() != QDialog::Accepted) {
        return std::nullopt;
    }
    const QStringList chosen = dialog.selectedFiles();
    if (chosen.size() != 1) {
        return std::nullopt;
    }
    return std::filesystem::path(chosen.front().toStdString());
}

} // namespace pelimor
