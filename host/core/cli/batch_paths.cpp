#include "core/cli/batch_paths.h"

#include <QDir>
#include <QFileInfo>
#include <QString>

namespace fp {
namespace {

Status checkInput(const std::string& path) {
    const QFileInfo info(QString::fromStdString(path));
    if (!info.exists()) return Error{"找不到文件或文件夹: " + path};
    if (!info.isReadable()) return Error{"没有读取权限: " + path};
    return ok();
}

Status checkOutput(const std::string& path) {
    const QFileInfo info(QString::fromStdString(path));
    const std::string prefix = "无法写入输出文件 " + path + ": ";
    if (info.isDir()) return Error{prefix + "这是一个文件夹"};
    const QFileInfo folder(info.absolutePath());
    if (!folder.exists()) return Error{prefix + "所在文件夹不存在"};
    if (!folder.isDir()) return Error{prefix + "上级路径不是文件夹"};
    // The file goes in under a temporary name beside it and is renamed: the folder must take it.
    if (!folder.isWritable()) return Error{prefix + "没有写入权限"};
    if (info.exists() && !info.isWritable()) return Error{prefix + "文件只读"};
    return ok();
}

}  // namespace

Status checkBatchPaths(const BatchJob& job) {
    for (const std::string& input : job.inputs) {
        if (auto checked = checkInput(input); !checked) return checked;
    }
    for (const std::string* output : {&job.pdfPath, &job.xlsxPath}) {
        if (output->empty()) continue;
        if (auto checked = checkOutput(*output); !checked) return checked;
    }
    return ok();
}

}  // namespace fp
