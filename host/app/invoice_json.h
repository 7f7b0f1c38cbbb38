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

// {id, pages: [{pageNo, width, height, src}], previewError, recognized, invoiceType, ...}. A page's
// src is relative to the page's own address.
nlohmann::ordered_json readingToJson(const std::string& id, const engine::InvoiceReading& reading);

// The path under which page `pageNo` (1-based) of file `id` is served, and back.
std::string pageImagePath(const std::string& id, int pageNo);
bool parsePageImagePath(const std::string& path, std::string& id, int& pageNo);

}  // namespace fp
