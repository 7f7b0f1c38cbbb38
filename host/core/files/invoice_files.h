#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "core/common/result.h"
#include "core/common/types.h"
#include "core/files/dialogs.h"

namespace fp {

// The endings of the invoice files the host reads, lower-cased with the dot (".pdf"), in the
// order the open dialog names them. The engine's table of document kinds is their one source;
// the app hands them in, so this library knows nothing of the engine.
using InvoiceEndings = std::vector<std::string>;

// The extension of a name: from its last "." to the end, as long as no path separator follows;
// empty when there is none.
std::string fileExtension(std::string_view name);

// Whether a name's lower-cased extension is one of `endings`.
bool isInvoiceFileName(std::string_view name, const InvoiceEndings& endings);

// The open dialog offered for invoice files: one filter of every ending.
OpenFilesRequest invoiceOpenRequest(const InvoiceEndings& endings);

// The invoice files named by paths (those with one of `endings`): files, and folders listed one
// level deep in byte order of the names; other extensions, empty files and blank paths are left
// out. Nothing is read here: each file is only opened to make sure it can be. A path that cannot be
// examined fails the whole call
// ("读取文件信息失败: %w"), as do a folder that cannot be listed ("读取文件夹内容失败: %w") and a
// file named directly that cannot be opened ("读取文件失败: %w"); a file in a folder that cannot
// be opened is left out and named in Skipped.
Result<InvoiceListing> listInvoiceFiles(const std::vector<std::string>& paths,
                                        const InvoiceEndings& endings);

// Lets the user pick invoice files and lists them (listInvoiceFiles). A cancelled dialog gives
// an empty listing; a failing dialog "打开文件对话框失败: %w".
Result<InvoiceListing> openInvoiceFiles(Dialogs& dialogs, const InvoiceEndings& endings);

// The name as valid UTF-8: a name that is not (possible on disks where names are bytes) gets
// U+FFFD for its invalid bytes, so it always serialises.
std::string displayName(const std::string& name);

}  // namespace fp
