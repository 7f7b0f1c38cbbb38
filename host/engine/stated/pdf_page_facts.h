#pragma once

#include <optional>
#include <string>

#include "engine/recognition/invoice_reading.h"
#include "engine/stated/pdf_glyphs.h"

namespace fp::engine {

// What a PDF's first page says in its text beside the parties, each only where the text gives
// it without doubt.
struct PdfPageFacts {
    // The （小写）¥ figure on the row of 价税合计 (金额合计 on a fiscal receipt); none when no
    // row, or rows that disagree, give one.
    std::optional<double> totalWithTax;
    // The title calls the invoice 红字 or 负数.
    bool redTitle = false;
    // The invoice a red-letter one reverses, as its remarks name it (对应正数发票…号码,
    // 被红冲蓝字发票号码).
    std::string originalNumber;
    // The ride-hailing platform the page names (滴滴, 高德, …), when it names exactly one.
    std::string platform;
    // A platform's trip sheet (a title with 行程单 and a total of its trips): that total.
    std::optional<double> tripSheetTotal;
};

PdfPageFacts readPdfPageFacts(const Glyphs& glyphs);

// Takes the facts into a PDF's reading: 价税合计 as "PDF文字" where nothing better gave it (and
// the amount of a code that carries none), the red-letter title, the original's number, the
// platform, and a trip sheet's total when no invoice code was read.
void applyPdfPageFacts(const PdfPageFacts& facts, InvoiceReading& reading);

}  // namespace fp::engine
