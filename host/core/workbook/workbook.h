#pragma once

#include <QByteArray>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/common/result.h"

// An XLSX workbook an accountant opens: columns as wide as their content, amounts as numbers
// shown with two decimals, dates as dates shown yyyy-mm-dd, the header row frozen with a filter
// on it, and a totals row. Written with libxlsxwriter; no GUI.
namespace fp {

struct WorkbookColumn {
    enum class Kind { Text, Amount, Date, Count };
    std::string head;
    Kind kind = Kind::Text;
};

// A cell: empty, text, or a number (an amount or a count; a date column takes "yyyy-mm-dd"
// text, and keeps any other text as text).
using WorkbookCell = std::variant<std::monostate, std::string, double>;

struct WorkbookSheet {
    std::string name;
    std::vector<WorkbookColumn> columns;
    std::vector<std::vector<WorkbookCell>> rows;
    // The header frozen with a filter over the rows.
    bool filter = false;
    // A last row: this label in the first column, the count of rows ("共 N 张") in the second,
    // the sum of every amount column below it.
    std::optional<std::string> totalsLabel;
};

// The workbook's bytes. Fails with "生成表格失败: %w" when libxlsxwriter cannot write it.
Result<QByteArray> writeWorkbook(const std::vector<WorkbookSheet>& sheets);

// The width, in Excel's character units, a column needs for `text`: a Chinese character counts
// two, anything else one, with room on either side, between 6 and 60.
double columnWidthFor(const std::string& text);

}  // namespace fp
