#include "PelimorUI/window/FileDialogSaveDialog.h"

#include <QDir>
#include <QFileDialog>
#include <QString>
#include <QStringList>

namespace pelimor {

std::optional<std::filesystem::path> FileDialogSaveDialog::chooseTextFile(const std::string &proposedName) {
    QFileDialog dialog(nullptr, QString(), QDir::home().filePath(QString::fromStdString(proposedName)));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setMimeTypeFilters(QStringList{QStringLiteral("text/plain")});
    dialog.selectFile(QString::fromStdString(proposedName));
    dialog.setWindowModality(Qt::ApplicationModal);
    // Export is asked for from a window or the tray panel: the dialog must come up in front.
    dialog.show();
    dialog.raise();
    dialog.activateWindow();
    if (dialog.exec() != QDialog::Accepted) {
        return std::nullopt;
    }
    const QStringList chosen = dialog.selectedFiles();
    if (chosen.size() != 1 || chosen.front().isEmpty()) {
        return std::nullopt;
    }
    return std::filesystem::path(chosen.front().toStdString());
}

} // namespace pelimor
