#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "core/api_client.h"
#include "core/dialogs.h"
#include "core/result.h"
#include "core/types.h"

namespace fp {

// The invoice files the host reads, by lower-cased extension, in this order.
inline constexpr const char* kInvoiceExtensions[] = {".pdf", ".png", ".jpg", ".jpeg"};

// The extension of a name: from its last "." to the end, as long as no path separator follows;
// empty when there is none.
std::string fileExtension(std::string_view name);

// Whether a name's lower-cased extension is one of kInvoiceExtensions.
bool isInvoiceFileName(std::string_view name);

// The system's MIME type for a lower-cased extension (".pdf"), "application/octet-stream" when it
// knows none.
std::string mimeTypeForExtension(const std::string& extension);

// The open dialog offered for invoice files.
OpenFilesRequest invoiceOpenRequest();

// Lets the user pick invoice files and reads them (APIClient::LoadInvoiceFiles). A cancelled
// dialog gives an empty list; a failing dialog "打开文件对话框失败: %w".
Result<std::vector<InvoiceFileData>> openInvoiceFiles(const APIClient& client, Dialogs& dialogs);

// {name, mimeType, content} for the page. A name that is not valid UTF-8 (possible on disks
// where names are bytes) gets U+FFFD for its invalid bytes, so the record always serialises.
nlohmann::ordered_json toJson(const InvoiceFileData& file);

}  // namespace fp
