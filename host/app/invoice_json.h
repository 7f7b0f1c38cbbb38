#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "core/common/types.h"
#include "engine/bundle/invoice_bundle.h"
#include "engine/recognition/invoice_reading.h"

namespace fp {

// The host event that carries one file's reading to the page.
inline constexpr const char* kInvoiceReadEvent = "invoice:read";
// A listing of dropped or picked files ({files, skipped}, or {error}); it reaches the page
// before any reading of the files it names.
inline constexpr const char* kInvoiceListedEvent = "invoice:listed";

// {files: [{id, name}], skipped: [name], skippedEntries}: the files the engine took,
// in order, those of dropped folders it could not open, and how many bundle entries it left
// out.
nlohmann::ordered_json listingToJson(const engine::IntakeListing& listing,
                                     const std::vector<std::string>& ids);

// {id, pages: [{pageNo, width, height}], previewError, recognized, invoiceType, ...}.
nlohmann::ordered_json readingToJson(const std::string& id, const engine::InvoiceReading& reading);

}  // namespace fp
