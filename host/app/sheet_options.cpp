#include "app/sheet_options.h"

#include <algorithm>
#include <cmath>

#include "engine/sheets/chinese_amount.h"

namespace fp {

using Json = nlohmann::ordered_json;
using engine::CellLine;
using engine::PageFit;
using engine::SheetLayout;

namespace {

constexpr const char* kInvalidPrefix = "排版设置无效";

const std::pair<const char*, CellLine> kLines[] = {
    {"none", CellLine::None}, {"divider", CellLine::Divider}, {"cut", CellLine::CutLine}};
const std::pair<const char*, PageFit> kFits[] = {{"fill", PageFit::Fill},
                                                 {"actual", PageFit::ActualSize}};

Error invalid(const std::string& what) {
    return wrapError(kInvalidPrefix, what);
}

// Reads `key` of `object` into `out` when present; false when it has the wrong type.
bool readFlag(const Json& object, const char* key, bool& out) {
    if (!object.contains(key)) return true;
    if (!object[key].is_boolean()) return false;
    out = object[key].get<bool>();
    return true;
}

bool readNumber(const Json& object, const char* key, double& out) {
    if (!object.contains(key)) return true;
    if (!object[key].is_number()) return false;
    out = object[key].get<double>();
    return std::isfinite(out);
}

bool readText(const Json& object, const char* key, std::string& out) {
    if (!object.contains(key) || object[key].is_null()) return true;
    if (!object[key].is_string()) return false;
    out = object[key].get<std::string>();
    return true;
}

template <typename T, std::size_t N>
bool readName(const Json& object, const char* key, const std::pair<const char*, T> (&names)[N],
              T& out) {
    if (!object.contains(key)) return true;
    if (!object[key].is_string()) return false;
    for (const auto& [name, value] : names) {
        if (object[key] == name) {
            out = value;
            return true;
        }
    }
    return false;
}

template <typename T, std::size_t N>
const char* nameOf(const std::pair<const char*, T> (&names)[N], T value) {
    for (const auto& [name, known] : names) {
        if (known == value) return name;
    }
    return names[0].first;
}

Result<engine::SummaryHeader> headerFromJson(const Json& json) {
    engine::SummaryHeader header;
    if (!json.is_object() || !readText(json, "title", header.title) ||
        !readText(json, "person", header.person) ||
        !readText(json, "department", header.department) ||
        !readText(json, "purpose", header.purpose)) {
        return invalid("汇总表表头");
    }
    return header;
}

Result<SheetOptions::Invoice> invoiceFromJson(const Json& json) {
    SheetOptions::Invoice invoice;
    engine::SummaryRow& row = invoice.row;
    if (!json.is_object() || !readText(json, "type", invoice.invoiceType) ||
        !readText(json, "typeName", row.typeName) || !readText(json, "category", row.category) ||
        !readText(json, "number", row.invoiceNumber) || !readText(json, "date", row.date) ||
        !readText(json, "seller", row.seller) || !readText(json, "partOf", invoice.partOf) ||
        !readFlag(json, "withoutTax", row.withoutTax)) {
        return invalid("发票信息");
    }
    if (json.contains("amount") && !json["amount"].is_null()) {
        if (!json["amount"].is_number() || !std::isfinite(json["amount"].get<double>())) {
            return invalid("发票金额");
        }
        row.cents = engine::centsOf(json["amount"].get<double>());
    }
    return invoice;
}

// A preset by its id; any other name is the two-per-sheet layout, as names always were.
SheetLayout namedLayout(const std::string& name) {
    const auto preset = engine::presetNamed(name);
    return preset ? engine::presetLayout(*preset) : engine::sheetLayoutNamed(name);
}

}  // namespace

Result<SheetLayout> layoutFromJson(const Json& json) {
    if (json.is_string()) return namedLayout(json.get<std::string>());
    if (!json.is_object()) return invalid("排版");
    SheetLayout layout = engine::presetLayout(engine::SheetPreset::Dual);
    std::string paper = engine::paperName(layout.paper);
    double rows = layout.rows;
    double columns = layout.columns;
    if (!readText(json, "paper", paper) || !readFlag(json, "landscape", layout.landscape) ||
        !readNumber(json, "rows", rows) || !readNumber(json, "columns", columns) ||
        !readNumber(json, "margin", layout.marginMm) || !readNumber(json, "gap", layout.gapMm) ||
        !readFlag(json, "turn", layout.turn) || !readName(json, "fit", kFits, layout.fit) ||
        !readName(json, "line", kLines, layout.line) ||
        !readFlag(json, "numbering", layout.numbering)) {
        return invalid("排版");
    }
    const auto named = engine::paperNamed(paper);
    if (!named) return invalid("纸张 " + paper);
    layout.paper = *named;
    layout.rows = static_cast<int>(std::clamp(std::round(rows), 1.0, 6.0));
    layout.columns = static_cast<int>(std::clamp(std::round(columns), 1.0, 6.0));
    return engine::boundedLayout(layout);
}

Json layoutToJson(const SheetLayout& layout) {
    return Json{{"paper", engine::paperName(layout.paper)},
                {"landscape", layout.landscape},
                {"rows", layout.rows},
                {"columns", layout.columns},
                {"margin", layout.marginMm},
                {"gap", layout.gapMm},
                {"turn", layout.turn},
                {"fit", nameOf(kFits, layout.fit)},
                {"line", nameOf(kLines, layout.line)},
                {"numbering", layout.numbering}};
}

Result<SheetOptions> sheetOptionsFrom(const std::string& text) {
    SheetOptions options;
    if (text.empty() || text.front() != '{') {
        options.layout = namedLayout(text);
        return options;
    }
    const Json json = Json::parse(text, nullptr, false);
    if (json.is_discarded() || !json.is_object()) return invalid("不是 JSON 对象");
    if (json.contains("layout")) {
        auto layout = layoutFromJson(json["layout"]);
        if (!layout) return Error{layout.error()};
        options.layout = layout.value();
    }
    if (!readFlag(json, "cutLines", options.cutLines) ||
        !readFlag(json, "numbering", options.numbering) ||
        !readFlag(json, "byKind", options.byKind)) {
        return invalid("开关");
    }
    if (json.contains("kindLayouts")) {
        if (!json["kindLayouts"].is_object()) return invalid("按票种排版");
        for (const auto& [name, value] : json["kindLayouts"].items()) {
            const auto kind = engine::sheetKindNamed(name);
            if (!kind) continue;  // a kind of a later version
            auto layout = layoutFromJson(value);
            if (!layout) return Error{layout.error()};
            options.kindLayouts[*kind] = layout.value();
        }
    }
    if (json.contains("summary") && !json["summary"].is_null()) {
        auto header = headerFromJson(json["summary"]);
        if (!header) return Error{header.error()};
        options.summary = header.value();
    }
    if (json.contains("invoices")) {
        if (!json["invoices"].is_object()) return invalid("发票信息");
        for (const auto& [id, value] : json["invoices"].items()) {
            auto invoice = invoiceFromJson(value);
            if (!invoice) return Error{invoice.error()};
            options.invoices[id] = invoice.value();
        }
    }
    return options;
}

SheetLayout withSwitches(SheetLayout layout, const SheetOptions& options, bool showLines) {
    // The switch says whether lines are cut lines; a layout without lines keeps none.
    if (options.cutLines) {
        layout.line = CellLine::CutLine;
    } else if (layout.line == CellLine::CutLine) {
        layout.line = CellLine::Divider;
    }
    if (!showLines) layout.line = CellLine::None;
    if (options.numbering) layout.numbering = true;
    return layout;
}

}  // namespace fp
