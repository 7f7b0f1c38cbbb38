#pragma once

#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "core/common/result.h"
#include "engine/sheets/sheet_document.h"

// What the page asks of a sheet document beside the files: the layout (a preset's name or the
// whole value), the switches, the per-kind layouts, the summary sheet's header and what the
// page knows of each invoice. Decoded once here, where it enters the host.
namespace fp {

struct SheetOptions {
    engine::SheetLayout layout = engine::presetLayout(engine::SheetPreset::Dual);
    bool cutLines = false;
    bool numbering = false;
    bool byKind = false;
    std::map<engine::SheetKind, engine::SheetLayout> kindLayouts;
    std::optional<engine::SummaryHeader> summary;
    // By the page's file id: the invoice's type code and its summary row, or the file it is
    // part of (a trip sheet printed with its invoice: its pages join that invoice's).
    struct Invoice {
        std::string invoiceType;
        engine::SummaryRow row;
        std::string partOf;
    };
    std::map<std::string, Invoice> invoices;
};

// `text` is a preset's name ("dual", "quad", ...; any other plain name is "dual") or a JSON
// object {layout, cutLines, numbering, byKind, kindLayouts, summary, invoices}. Fails with
// "排版设置无效: %w" on JSON of the wrong shape.
Result<SheetOptions> sheetOptionsFrom(const std::string& text);

// A layout value from JSON: a preset's name or {paper, landscape, rows, columns, margin, gap,
// turn, fit, line, numbering}, missing fields as in the two-per-sheet layout, every number
// brought within its bounds.
Result<engine::SheetLayout> layoutFromJson(const nlohmann::ordered_json& json);
nlohmann::ordered_json layoutToJson(const engine::SheetLayout& layout);

// The layout as the options ask for it: the switches' cut line and numbering laid over it;
// `showLines` false leaves every line out.
engine::SheetLayout withSwitches(engine::SheetLayout layout, const SheetOptions& options,
                                 bool showLines);

}  // namespace fp
