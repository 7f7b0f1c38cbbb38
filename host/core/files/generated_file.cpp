#include "core/files/generated_file.h"

#include <QByteArray>

#include "core/common/text.h"
#include "core/files/local_files.h"

namespace fp {

namespace {

// The page suggests a file name, never a place: whatever folders it names are left out, so the
// dialog opens where it would have anyway.
std::string nameOnly(const std::string& name) {
    const auto cut = name.find_last_of("/\\:");
    std::string base = cut == std::string::npos ? name : name.substr(cut + 1);
    if (trimSpace(base) == "." || trimSpace(base) == "..") return std::string();
    return base;
}

}  // namespace

SaveFileRequest saveRequestForKind(const std::string& defaultName, const std::string& kind) {
    SaveFileRequest request;
    request.title = "保存文件";
    request.defaultName = nameOnly(defaultName);
    const std::string key = asciiLower(trimSpace(kind));
    if (key == "pdf") {
        request.filter = {"PDF 文件", "*.pdf"};
        request.defaultSuffix = "pdf";
    } else if (key == "png") {
        request.filter = {"PNG 图片", "*.png"};
        request.defaultSuffix = "png";
    } else if (key == "xlsx") {
        request.filter = {"Excel 文件", "*.xlsx"};
        request.defaultSuffix = "xlsx";
    } else {
        // No suffix: with no known kind, any guess would more likely be wrong than helpful.
        request.filter = {"所有文件", "*.*"};
    }
    return request;
}

Status saveGeneratedFile(Dialogs& dialogs, const std::string& content,
                         const std::string& defaultName, const std::string& kind) {
    auto saved = saveGeneratedFileAs(dialogs, content, defaultName, kind);
    if (!saved) return Error{saved.error()};
    return ok();
}

Status saveFileBytes(Dialogs& dialogs, std::string_view bytes, const std::string& defaultName,
                     const std::string& kind) {
    auto saved = saveFileBytesAs(dialogs, bytes, defaultName, kind);
    if (!saved) return Error{saved.error()};
    return ok();
}

Result<std::string> saveGeneratedFileAs(Dialogs& dialogs, const std::string& content,
                                        const std::string& defaultName, const std::string& kind) {
    const std::string text = trimSpace(content);
    if (text.empty()) return Error{"缺少待保存的文件内容"};
    // Line breaks may wrap the text; any other character outside the alphabet is an error.
    QByteArray encoded = QByteArray::fromStdString(text);
    encoded.replace('\r', QByteArray()).replace('\n', QByteArray());
    const auto bytes =
        QByteArray::fromBase64Encoding(encoded, QByteArray::AbortOnBase64DecodingErrors);
    if (!bytes || encoded.size() % 4 != 0) return Error{"文件内容不是有效的 Base64 编码"};
    return saveFileBytesAs(
        dialogs,
        std::string_view(bytes.decoded.constData(), static_cast<size_t>(bytes.decoded.size())),
        defaultName, kind);
}

Result<std::string> saveFileBytesAs(Dialogs& dialogs, std::string_view bytes,
                                    const std::string& defaultName, const std::string& kind) {
    return saveMadeBytesAs(
        dialogs,
        [bytes]() -> Result<QByteArray> {
            return QByteArray::fromRawData(bytes.data(), static_cast<qsizetype>(bytes.size()));
        },
        defaultName, kind);
}

Result<std::string> saveMadeBytesAs(Dialogs& dialogs,
                                    const std::function<Result<QByteArray>()>& make,
                                    const std::string& defaultName, const std::string& kind) {
    auto path = dialogs.saveFile(saveRequestForKind(defaultName, kind));
    if (!path) return wrapError("打开保存对话框失败", path.error());
    if (trimSpace(path.value()).empty()) return std::string();  // cancelled
    const auto bytes = make();
    if (!bytes) return Error{bytes.error()};
    auto written = writeFileAtomically(
        path.value(),
        std::string_view(bytes.value().constData(), static_cast<size_t>(bytes.value().size())));
    if (!written) return Error{written.error()};
    return path.value();
}

}  // namespace fp
