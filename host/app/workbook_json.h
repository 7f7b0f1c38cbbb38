#pragma once

#include <string>
#include <vector>

#include "core/common/result.h"
#include "core/workbook/workbook.h"

namespace fp {

// The page's workbook as JSON: {sheets: [{name, columns: [{head, kind: "text" | "amount" |
// "date" | "count"}], rows: [[text | number | null]], filter, totals: label | null}]}. Fails
// with "表格数据无效: %w" on any other shape.
Result<std::vector<WorkbookSheet>> workbookFromJson(const std::string& text);

}  // namespace fp
