#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "core/common/types.h"
#include "engine/invoice_reading.h"

namespace fp {

// The host event that carries one file's reading to the page.
inline constexpr const char* kInvoiceReadEvent = "invoice:read";

// {files: [{id, name, mimeType}], skipped: [name]}: the files the engine took, in order, and
// those of dropped folders it could not open.
nlohmann::ordered_json listingToJson(const InvoiceListing& listing,
                                     const std::vector<std::string>& ids);

// {id, pages: [{pageNo, width, height}], previewError, recognized, invoiceType, ...}.
nlohmann::ordered_json readingToJson(const std::string& id, const engine::InvoiceReading& reading);

}  // namespace fp
