#include "PelimorUI/window/FileDialogs.h"

#include <QDir>
#include <QFileDialog>
#include <QString>
#include <QStringList>

namespace pelimor {
namespace {

/// Shows `dialog` in front and waits for it; the one path chosen, none when it was cancelled or
/// did not choose exactly one.
std::optional<std::filesystem::path> runInFront(QFileDialog &dialog) {
    dialog.setWindowModality(Qt::ApplicationModal);
    // The request comes from a click in the tray panel or a window; the dialog must come up in
    // front of whatever application has the focus now.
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

} // namespace

std::optional<std::filesystem::path> FileDialogs::chooseFolder(const Request &request) {
    QFileDialog dialog(nullptr, QString::fromStdString(request.message),
                       QString::fromStdString(request.folder.string()));
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly, true);
    // The agents' folders are hidden ones (".claude"), so hidden entries must show.
    dialog.setFilter(QDir::AllDirs | QDir::Hidden | QDir::NoDotAndDotDot);
    dialog.setLabelText(QFileDialog::Accept, QString::fromStdString(request.prompt));
    return runInFront(dialog);
}

std::optional<std::filesystem::path> FileDialogs::chooseTextFile(const std::string &proposedName) {
    QFileDialog dialog(nullptr, QString(), QDir::home().filePath(QString::fromStdString(proposedName)));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setMimeTypeFilters(QStringList{QStringLiteral("text/plain")});
    dialog.selectFile(QString::fromStdString(proposedName));
    return runInFront(dialog);
}

} // namespace pelimor
