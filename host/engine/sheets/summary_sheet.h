#pragma once

#include <QByteArray>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/common/result.h"
#include "engine/sheets/sheet_geometry.h"

// The summary sheet (发票汇总表) handed in with the invoices: a header the user fills in, one
// row per invoice in print order, totals per type and in all, the grand total in capitals and
// the signature lines. Drawn as vector text, so the sheet is searchable and sharp on paper.
namespace fp::engine {

struct SummaryHeader {
    std::string title;  // "发票汇总表" when empty
    std::string person;
    std::string department;
    std::string purpose;
};

struct SummaryRow {
    std::string label;  // 序号, the invoice's number on the sheets
    std::string typeName;
    // What the totals are kept by ("专票", "普票", "火车票"…); the type name when empty.
    std::string category;
    std::string invoiceNumber;
    std::string date;
    std::string seller;
    // None for an entry without amount: listed as "--" and counted apart.
    std::optional<std::int64_t> cents;
    // The amount is the code's without tax, no 价税合计 being known: the row says "不含税".
    bool withoutTax = false;
};

struct SummaryForm {
    SummaryHeader header;
    std::vector<SummaryRow> rows;
    Paper paper = Paper::A4;
};

// The sheets of the form as a PDF, one portrait page of `paper` per sheet: as many rows as fit
// on each, continuation sheets marked "续表" with their own subtotal, the totals on the last.
// Needs the application's fonts (a QGuiApplication).
Result<QByteArray> drawSummarySheets(const SummaryForm& form);

// How the form's rows go on sheets: the first row of each sheet and their count, at most
// `perSheet` on a sheet and `perLastSheet` on the last, which also holds the totals; every
// sheet has at least one row. Pure, for tests.
std::vector<std::pair<std::size_t, std::size_t>> summaryPages(std::size_t rows,
                                                              std::size_t perSheet,
                                                              std::size_t perLastSheet);

}  // namespace fp::engine
