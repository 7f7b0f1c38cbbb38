#include "shell/qt_dialogs.h"

#include <QFileDialog>
#include <QStringList>

#include "shell/window_thread.h"

namespace fp::shell {
namespace {

// "发票文件" + "*.pdf;*.png" → "发票文件 (*.pdf *.png)", the form Qt's dialogs understand.
QString qtFilter(const FileFilter& filter) {
    QString patterns = QString::fromStdString(filter.pattern);
    patterns.replace(';', ' ');
    return QString::fromStdString(filter.displayName) + " (" + patterns + ")";
}

}  // namespace

Result<std::vector<std::string>> QtDialogs::openFiles(const OpenFilesRequest& request) {
    return onWindowThread([&]() -> Result<std::vector<std::string>> {
        QStringList filters;
        for (const auto& filter : request.filters) filters << qtFilter(filter);
        const QStringList chosen = QFileDialog::getOpenFileNames(
            window_, QString::fromStdString(request.title), QString(), filters.join(";;"));
        std::vector<std::string> paths;
        for (const QString& path : chosen) paths.push_back(path.toStdString());
        return paths;
    });
}

Result<std::string> QtDialogs::saveFile(const SaveFileRequest& request) {
    return onWindowThread([&]() -> Result<std::string> {
        QFileDialog dialog(window_, QString::fromStdString(request.title));
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setFileMode(QFileDialog::AnyFile);
        dialog.setNameFilter(qtFilter(request.filter));
        dialog.setDefaultSuffix(QString::fromStdString(request.defaultSuffix));
        dialog.selectFile(QString::fromStdString(request.defaultName));
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
            return std::string();
        }
        return dialog.selectedFiles().first().toStdString();
    });
}

}  // namespace fp::shell
