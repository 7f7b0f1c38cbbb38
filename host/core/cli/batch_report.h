#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace fp {

// What a batch run ends with. `page` is the page's own account of its queue: the entries with
// the texts its rows show ({name, type, number, date, amountText, status, statusText, ...}),
// `counts` and `totals` as its tabs and summary line show them, and `notices`. The host adds what
// never reached the queue and where the outputs went.
struct BatchOutcome {
    nlohmann::ordered_json page = nlohmann::ordered_json::object();
    std::vector<std::string> skipped;  // files that could not be read at all
    int skippedEntries = 0;            // archive entries that are no invoice format
    std::string pdfPath;               // written outputs; empty when not asked for
    std::string xlsxPath;
};

// True when every file was read and recognised: no entry unrecognised or failed, none skipped.
bool batchSucceeded(const BatchOutcome& outcome);

// The table of entries (name, type, number, date, amount, status) in aligned columns, then the
// counts and totals the window shows, then which files failed. Ends with a line break.
std::string batchReportText(const BatchOutcome& outcome);

// The same as one JSON document.
nlohmann::ordered_json batchReportJson(const BatchOutcome& outcome);

// Columns on a terminal: East Asian wide and full-width characters take two, others one.
std::size_t displayWidth(const std::string& utf8);

}  // namespace fp
