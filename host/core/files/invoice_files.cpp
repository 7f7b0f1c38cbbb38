#include "core/files/invoice_files.h"

#include <QString>

#include "core/common/text.h"
#include "core/files/local_files.h"

namespace fp {
namespace {

bool isPathSeparator(char c) {
    return c == '/' || c == '\\';
}

// Replaces every byte that does not start a valid UTF-8 sequence with U+FFFD.
std::string validUtf8(const std::string& text) {
    const QString decoded = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    return decoded.toStdString();
}

}  // namespace

std::string fileExtension(std::string_view name) {
    for (std::size_t i = name.size(); i > 0; --i) {
        const char c = name[i - 1];
        if (isPathSeparator(c)) break;
        if (c == '.') return std::string(name.substr(i - 1));
    }
    return {};
}

bool isInvoiceFileName(std::string_view name, const InvoiceEndings& endings) {
    const std::string extension = asciiLower(fileExtension(name));
    for (const std::string& accepted : endings) {
        if (extension == accepted) return true;
    }
    return false;
}

Result<InvoiceListing> listInvoiceFiles(const std::vector<std::string>& paths,
                                        const InvoiceEndings& endings) {
    InvoiceListing listing;
    auto record = [](const std::string& name, const std::string& path) {
        return InvoiceFileData{name, path};
    };
    for (const std::string& given : paths) {
        const std::string path = trimSpace(given);
        if (path.empty()) continue;

        auto kind = statPath(path);
        if (!kind) return wrapError("读取文件信息失败", kind.error());

        if (kind.value() == PathKind::Directory) {
            auto entries = listDirectory(path);
            if (!entries) return wrapError("读取文件夹内容失败", entries.error());
            for (const DirectoryEntry& entry : entries.value()) {
                if (entry.isDirectory || !isInvoiceFileName(entry.name, endings)) continue;
                // A file that cannot be opened (gone meanwhile, no permission, not a regular
                // file) is left out; the rest of the folder still counts, and the user is told.
                const std::string full = joinPath(path, entry.name);
                auto size = checkReadableFile(full);
                if (!size) {
                    listing.Skipped.push_back(entry.name);
                    continue;
                }
                // An empty file holds no invoice: left out without a word, like a text file.
                if (size.value() == 0) continue;
                listing.Files.push_back(record(entry.name, full));
            }
            continue;
        }

        const std::string name = baseName(path);
        if (!isInvoiceFileName(name, endings)) continue;
        auto size = checkReadableFile(path);
        if (!size) return wrapError("读取文件失败", size.error());
        if (size.value() == 0) continue;
        listing.Files.push_back(record(name, path));
    }
    return listing;
}

OpenFilesRequest invoiceOpenRequest(const InvoiceEndings& endings) {
    std::string pattern;
    for (const std::string& ending : endings) {
        if (!pattern.empty()) pattern += ';';
        pattern += '*' + ending;
    }
    return OpenFilesRequest{"选择发票文件", {FileFilter{"发票文件", pattern}}};
}

Result<InvoiceListing> openInvoiceFiles(Dialogs& dialogs, const InvoiceEndings& endings) {
    auto paths = dialogs.openFiles(invoiceOpenRequest(endings));
    if (!paths) return wrapError("打开文件对话框失败", paths.error());
    return listInvoiceFiles(paths.value(), endings);
}

std::string displayName(const std::string& name) {
    return validUtf8(name);
}

}  // namespace fp
