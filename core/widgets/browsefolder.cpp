/*
 * Runs a modal folder picker and turns its outcome into a path; cancelling, or a selection that is
 * not an existing folder, gives an empty string.
 */
#include "core/widgets/browsefolder.h"

#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>

namespace qv {

std::string BrowseForFolder(const std::string& title, const std::string& initialFolder, bool allowNewFolder)
{
    QFileDialog dialog(QApplication::activeWindow(), QString::fromStdString(title),
                       QString::fromStdString(initialFolder));
    dialog.setObjectName(QStringLiteral("BrowseForFolder"));
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly, true);
    // Keeps the picker a Qt widget, so that tests can find it as the active modal widget and
    // operate it.
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    // A read-only model offers no button for a new folder.
    dialog.setOption(QFileDialog::ReadOnly, !allowNewFolder);
    if (dialog.exec() != QDialog::Accepted)
        return {};
    const QStringList chosen = dialog.selectedFiles();
    if (chosen.isEmpty() || !QFileInfo(chosen.front()).isDir())
        return {};
    return chosen.front().toStdString();
}

}  // namespace qv
