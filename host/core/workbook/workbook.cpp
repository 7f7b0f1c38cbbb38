#include "core/workbook/workbook.h"

#include <xlsxwriter.h>

#include <QDate>
#include <QFile>
#include <QString>
#include <QTemporaryDir>
#include <algorithm>
#include <cmath>
#include <cstdio>

namespace fp {

namespace {

constexpr const char* kErrorPrefix = "生成表格失败";
constexpr double kMinWidth = 6;
constexpr double kMaxWidth = 60;

// The formats one workbook shares.
struct Formats {
    explicit Formats(lxw_workbook* book) {
        head = workbook_add_format(book);
        format_set_bold(head);
        format_set_bg_color(head, 0xEEF2F7);
        format_set_bottom(head, LXW_BORDER_THIN);
        amount = workbook_add_format(book);
        format_set_num_format(amount, "#,##0.00");
        date = workbook_add_format(book);
        format_set_num_format(date, "yyyy-mm-dd");
        total = workbook_add_format(book);
        format_set_bold(total);
        format_set_top(total, LXW_BORDER_THIN);
        totalAmount = workbook_add_format(book);
        format_set_bold(totalAmount);
        format_set_top(totalAmount, LXW_BORDER_THIN);
        format_set_num_format(totalAmount, "#,##0.00");
    }
    lxw_format* head;
    lxw_format* amount;
    lxw_format* date;
    lxw_format* total;
    lxw_format* totalAmount;
};

std::optional<lxw_datetime> dateOf(const std::string& text) {
    const QDate date =
        QDate::fromString(QString::fromStdString(text), QStringLiteral("yyyy-MM-dd"));
    if (!date.isValid()) return std::nullopt;
    return lxw_datetime{date.year(), date.month(), date.day(), 0, 0, 0};
}

std::string amountText(double value) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.2f", value);
    std::string text = buffer;
    // Thousands separators, as the format shows them.
    const std::size_t point = text.find('.');
    const std::size_t start = text[0] == '-' ? 1 : 0;
    for (std::size_t at = point; at > start + 3; at -= 3) text.insert(at - 3, ",");
    return text;
}

// What a cell shows, for its column's width.
std::string shownText(const WorkbookCell& cell, WorkbookColumn::Kind kind) {
    if (const auto* text = std::get_if<std::string>(&cell)) return *text;
    if (const auto* number = std::get_if<double>(&cell)) {
        if (kind == WorkbookColumn::Kind::Amount) return amountText(*number);
        return std::to_string(static_cast<long long>(std::llround(*number)));
    }
    return std::string();
}

lxw_error writeCell(lxw_worksheet* sheet, lxw_row_t row, lxw_col_t column, const WorkbookCell& cell,
                    WorkbookColumn::Kind kind, const Formats& formats) {
    if (const auto* number = std::get_if<double>(&cell)) {
        return worksheet_write_number(
            sheet, row, column, *number,
            kind == WorkbookColumn::Kind::Amount ? formats.amount : nullptr);
    }
    const auto* text = std::get_if<std::string>(&cell);
    if (!text || text->empty()) return LXW_NO_ERROR;
    if (kind == WorkbookColumn::Kind::Date) {
        if (const auto date = dateOf(*text)) {
            lxw_datetime value = *date;
            return worksheet_write_datetime(sheet, row, column, &value, formats.date);
        }
    }
    return worksheet_write_string(sheet, row, column, text->c_str(), nullptr);
}

std::string columnName(lxw_col_t column) {
    std::string name;
    for (int n = static_cast<int>(column) + 1; n > 0; n = (n - 1) / 26) {
        name.insert(name.begin(), static_cast<char>('A' + (n - 1) % 26));
    }
    return name;
}

lxw_error writeSheet(lxw_workbook* book, const WorkbookSheet& model, const Formats& formats) {
    lxw_worksheet* sheet = workbook_add_worksheet(book, model.name.c_str());
    if (!sheet) return LXW_ERROR_WORKSHEET_INDEX_OUT_OF_RANGE;
    std::vector<double> widths;
    for (lxw_col_t c = 0; c < model.columns.size(); ++c) {
        const WorkbookColumn& column = model.columns[c];
        widths.push_back(columnWidthFor(column.head) + 2);  // the filter's button
        if (lxw_error e = worksheet_write_string(sheet, 0, c, column.head.c_str(), formats.head)) {
            return e;
        }
    }
    std::vector<double> sums(model.columns.size(), 0);
    for (lxw_row_t r = 0; r < model.rows.size(); ++r) {
        const auto& row = model.rows[r];
        for (lxw_col_t c = 0; c < model.columns.size() && c < row.size(); ++c) {
            const WorkbookColumn::Kind kind = model.columns[c].kind;
            if (lxw_error e = writeCell(sheet, r + 1, c, row[c], kind, formats)) return e;
            widths[c] = std::max(widths[c], columnWidthFor(shownText(row[c], kind)));
            if (const auto* number = std::get_if<double>(&row[c])) sums[c] += *number;
        }
    }
    const auto last = static_cast<lxw_row_t>(model.rows.size());
    if (model.totalsLabel && !model.columns.empty()) {
        const lxw_row_t at = last + 1;
        worksheet_write_string(sheet, at, 0, model.totalsLabel->c_str(), formats.total);
        for (lxw_col_t c = 1; c < model.columns.size(); ++c) {
            const WorkbookColumn::Kind kind = model.columns[c].kind;
            if (kind == WorkbookColumn::Kind::Amount || kind == WorkbookColumn::Kind::Count) {
                // A formula, so an edited cell changes the total; its value for readers that do
                // not calculate.
                const std::string range =
                    columnName(c) + "2:" + columnName(c) + std::to_string(last + 1);
                const std::string formula = "=SUM(" + range + ")";
                worksheet_write_formula_num(
                    sheet, at, c, formula.c_str(),
                    kind == WorkbookColumn::Kind::Amount ? formats.totalAmount : formats.total,
                    std::round(sums[c] * 100) / 100);
                widths[c] = std::max(widths[c], columnWidthFor(shownText(sums[c], kind)));
            } else if (c == 1) {
                const std::string count = "共 " + std::to_string(model.rows.size()) + " 张";
                worksheet_write_string(sheet, at, c, count.c_str(), formats.total);
                widths[c] = std::max(widths[c], columnWidthFor(count));
            } else {
                worksheet_write_blank(sheet, at, c, formats.total);
            }
        }
        widths[0] = std::max(widths[0], columnWidthFor(*model.totalsLabel));
    }
    for (lxw_col_t c = 0; c < widths.size(); ++c) {
        worksheet_set_column(sheet, c, c, std::min(widths[c], kMaxWidth), nullptr);
    }
    if (model.filter && !model.columns.empty()) {
        worksheet_freeze_panes(sheet, 1, 0);
        const auto lastColumn = static_cast<lxw_col_t>(model.columns.size() - 1);
        if (lxw_error e =
                worksheet_autofilter(sheet, 0, 0, std::max<lxw_row_t>(last, 1), lastColumn)) {
            return e;
        }
    }
    return LXW_NO_ERROR;
}

}  // namespace

double columnWidthFor(const std::string& text) {
    double width = 0;
    for (const QChar c : QString::fromStdString(text)) {
        if (c.isLowSurrogate()) continue;
        width += c.unicode() >= 0x2E80 ? 2 : 1;
    }
    return std::clamp(width + 2, kMinWidth, kMaxWidth);
}

Result<QByteArray> writeWorkbook(const std::vector<WorkbookSheet>& sheets) {
    QTemporaryDir folder;
    if (!folder.isValid()) return wrapError(kErrorPrefix, "无法创建临时目录");
    const QByteArray path = folder.filePath(QStringLiteral("workbook.xlsx")).toLocal8Bit();
    lxw_workbook_options options{};
    const QByteArray tmp = folder.path().toLocal8Bit();
    options.tmpdir = const_cast<char*>(tmp.constData());
    lxw_workbook* book = workbook_new_opt(path.constData(), &options);
    if (!book) return wrapError(kErrorPrefix, "无法创建工作簿");
    const Formats formats(book);
    lxw_error error = LXW_NO_ERROR;
    for (const WorkbookSheet& sheet : sheets) {
        error = writeSheet(book, sheet, formats);
        if (error) break;
    }
    // Closing writes the file and frees the workbook, also after an error.
    const lxw_error closed = workbook_close(book);
    if (error) return wrapError(kErrorPrefix, lxw_strerror(error));
    if (closed) return wrapError(kErrorPrefix, lxw_strerror(closed));
    QFile file(QString::fromLocal8Bit(path));
    if (!file.open(QIODevice::ReadOnly))
        return wrapError(kErrorPrefix, file.errorString().toStdString());
    return file.readAll();
}

}  // namespace fp
