#include "app/workbook_json.h"

#include <cmath>
#include <nlohmann/json.hpp>

namespace fp {

namespace {

using Json = nlohmann::ordered_json;

Error invalid(const std::string& what) {
    return wrapError("表格数据无效", what);
}

bool kindNamed(const Json& name, WorkbookColumn::Kind& kind) {
    static const std::pair<const char*, WorkbookColumn::Kind> kNames[] = {
        {"text", WorkbookColumn::Kind::Text},
        {"amount", WorkbookColumn::Kind::Amount},
        {"date", WorkbookColumn::Kind::Date},
        {"count", WorkbookColumn::Kind::Count}};
    for (const auto& [known, value] : kNames) {
        if (name == known) {
            kind = value;
            return true;
        }
    }
    return false;
}

Result<WorkbookSheet> sheetFromJson(const Json& json) {
    WorkbookSheet sheet;
    if (!json.is_object() || !json.contains("name") || !json["name"].is_string()) {
        return invalid("工作表名称");
    }
    sheet.name = json["name"].get<std::string>();
    if (!json.contains("columns") || !json["columns"].is_array()) return invalid("列");
    for (const Json& column : json["columns"]) {
        WorkbookColumn parsed;
        if (!column.is_object() || !column.contains("head") || !column["head"].is_string() ||
            (column.contains("kind") && !kindNamed(column["kind"], parsed.kind))) {
            return invalid("列");
        }
        parsed.head = column["head"].get<std::string>();
        sheet.columns.push_back(std::move(parsed));
    }
    if (!json.contains("rows") || !json["rows"].is_array()) return invalid("行");
    for (const Json& row : json["rows"]) {
        if (!row.is_array()) return invalid("行");
        std::vector<WorkbookCell> cells;
        for (const Json& cell : row) {
            if (cell.is_string()) {
                cells.emplace_back(cell.get<std::string>());
            } else if (cell.is_number() && std::isfinite(cell.get<double>())) {
                cells.emplace_back(cell.get<double>());
            } else if (cell.is_null()) {
                cells.emplace_back(std::monostate());
            } else {
                return invalid("单元格");
            }
        }
        sheet.rows.push_back(std::move(cells));
    }
    if (json.contains("filter")) {
        if (!json["filter"].is_boolean()) return invalid("筛选");
        sheet.filter = json["filter"].get<bool>();
    }
    if (json.contains("totals") && !json["totals"].is_null()) {
        if (!json["totals"].is_string()) return invalid("合计");
        sheet.totalsLabel = json["totals"].get<std::string>();
    }
    return sheet;
}

}  // namespace

Result<std::vector<WorkbookSheet>> workbookFromJson(const std::string& text) {
    const Json json = Json::parse(text, nullptr, false);
    if (json.is_discarded() || !json.is_object() || !json.contains("sheets") ||
        !json["sheets"].is_array() || json["sheets"].empty()) {
        return invalid("缺少工作表");
    }
    std::vector<WorkbookSheet> sheets;
    for (const Json& sheet : json["sheets"]) {
        auto parsed = sheetFromJson(sheet);
        if (!parsed) return Error{parsed.error()};
        sheets.push_back(std::move(parsed).value());
    }
    return sheets;
}

}  // namespace fp
