#include "core/cli/batch_report.h"

#include <array>
#include <cstdint>

namespace fp {
namespace {

using Json = nlohmann::ordered_json;

std::string textOf(const Json& record, const char* key) {
    const auto found = record.find(key);
    if (found == record.end() || !found->is_string()) return std::string();
    return found->get<std::string>();
}

std::string countOf(const Json& record, const char* key) {
    const auto found = record.find(key);
    if (found == record.end() || !found->is_number_integer()) return "0";
    return std::to_string(found->get<long long>());
}

const Json& section(const Json& page, const char* key) {
    static const Json kEmpty = Json::object();
    const auto found = page.find(key);
    return found != page.end() && found->is_object() ? *found : kEmpty;
}

const Json& entriesOf(const BatchOutcome& outcome) {
    static const Json kNone = Json::array();
    const auto found = outcome.page.find("entries");
    return found != outcome.page.end() && found->is_array() ? *found : kNone;
}

bool isFailure(const Json& entry) {
    const std::string status = textOf(entry, "status");
    return status == "unrecognized" || status == "failed";
}

std::uint32_t nextCodePoint(const std::string& text, std::size_t& i) {
    const auto byte = static_cast<unsigned char>(text[i++]);
    int extra = byte >= 0xF0 ? 3 : byte >= 0xE0 ? 2 : byte >= 0xC0 ? 1 : 0;
    std::uint32_t cp = extra == 3 ? byte & 0x07 : extra == 2 ? byte & 0x0F : byte & 0x1F;
    if (extra == 0) return byte;
    for (; extra > 0 && i < text.size(); --extra, ++i) {
        cp = (cp << 6) | (static_cast<unsigned char>(text[i]) & 0x3F);
    }
    return cp;
}

bool isWide(std::uint32_t cp) {
    return (cp >= 0x1100 && cp <= 0x115F) || (cp >= 0x2E80 && cp <= 0xA4CF) ||
           (cp >= 0xAC00 && cp <= 0xD7A3) || (cp >= 0xF900 && cp <= 0xFAFF) ||
           (cp >= 0xFE30 && cp <= 0xFE4F) || (cp >= 0xFF00 && cp <= 0xFF60) ||
           (cp >= 0xFFE0 && cp <= 0xFFE6) || (cp >= 0x20000 && cp <= 0x3FFFD);
}

std::string padded(const std::string& text, std::size_t width) {
    const std::size_t used = displayWidth(text);
    return text + std::string(used < width ? width - used : 0, ' ');
}

std::string joined(const std::vector<std::string>& names) {
    std::string text;
    for (const std::string& name : names) text += (text.empty() ? "" : "、") + name;
    return text;
}

}  // namespace

std::size_t displayWidth(const std::string& utf8) {
    std::size_t width = 0;
    for (std::size_t i = 0; i < utf8.size();) width += isWide(nextCodePoint(utf8, i)) ? 2 : 1;
    return width;
}

bool batchSucceeded(const BatchOutcome& outcome) {
    if (!outcome.skipped.empty()) return false;
    for (const Json& entry : entriesOf(outcome)) {
        if (isFailure(entry)) return false;
    }
    return true;
}

std::string batchReportText(const BatchOutcome& outcome) {
    constexpr std::size_t kColumns = 6;
    using Row = std::array<std::string, kColumns>;
    std::vector<Row> rows{{"文件名", "类型", "号码", "日期", "金额", "状态"}};
    std::vector<std::string> failed;
    for (const Json& entry : entriesOf(outcome)) {
        const auto orDash = [](std::string text) { return text.empty() ? "--" : text; };
        rows.push_back({textOf(entry, "name"), orDash(textOf(entry, "type")),
                        orDash(textOf(entry, "number")), orDash(textOf(entry, "date")),
                        orDash(textOf(entry, "amountText")), textOf(entry, "statusText")});
        if (isFailure(entry)) {
            const std::string error = textOf(entry, "error");
            failed.push_back(textOf(entry, "name") + " (" + textOf(entry, "statusText") +
                             (error.empty() ? "" : ": " + error) + ")");
        }
    }
    std::array<std::size_t, kColumns> widths{};
    for (const Row& row : rows) {
        for (std::size_t c = 0; c < kColumns; ++c) {
            widths[c] = std::max(widths[c], displayWidth(row[c]));
        }
    }
    std::string text;
    for (const Row& row : rows) {
        std::string line;
        for (std::size_t c = 0; c < kColumns; ++c) {
            line += c + 1 < kColumns ? padded(row[c], widths[c]) + "  " : row[c];
        }
        text += line + "\n";
    }

    const Json& counts = section(outcome.page, "counts");
    const Json& totals = section(outcome.page, "totals");
    text += "\n全部 " + countOf(counts, "all") + "  重复 " + countOf(counts, "duplicate") +
            "  未识别 " + countOf(counts, "unrecognized") + "\n";
    const Json& shown = section(outcome.page, "shown");
    const auto group = [&](const char* label, const char* key) {
        return std::string(label) + "：" + countOf(counts, key) + "张，计" + textOf(totals, key);
    };
    text += group("识别发票", "recognized") + "  " + group("普票", "normal") + "  " +
            group("专票", "special");
    if (shown.value("train", false)) text += "  " + group("火车票", "train");
    if (shown.value("air", false)) text += "  " + group("机票", "air");
    if (shown.value("totalWithTax", false)) text += "  价税合计：" + textOf(totals, "totalWithTax");
    text += "\n";
    if (!failed.empty()) text += "未识别或失败: " + joined(failed) + "\n";
    if (!outcome.skipped.empty()) text += "无法读取，已跳过: " + joined(outcome.skipped) + "\n";
    if (outcome.skippedEntries > 0) {
        text += "压缩包中有 " + std::to_string(outcome.skippedEntries) +
                " 个文件不是发票格式，已跳过\n";
    }
    return text;
}

Json batchReportJson(const BatchOutcome& outcome) {
    Json failed = Json::array();
    for (const Json& entry : entriesOf(outcome)) {
        if (isFailure(entry)) failed.push_back(textOf(entry, "name"));
    }
    Json outputs = Json::object();
    if (!outcome.pdfPath.empty()) outputs["pdf"] = outcome.pdfPath;
    if (!outcome.xlsxPath.empty()) outputs["xlsx"] = outcome.xlsxPath;
    return Json{{"ok", batchSucceeded(outcome)},
                {"entries", entriesOf(outcome)},
                {"counts", section(outcome.page, "counts")},
                {"totals", section(outcome.page, "totals")},
                {"amounts", section(outcome.page, "amounts")},
                {"shown", section(outcome.page, "shown")},
                {"failed", std::move(failed)},
                {"skipped", outcome.skipped},
                {"skippedEntries", outcome.skippedEntries},
                {"sheets", outcome.page.value("sheets", 0)},
                {"outputs", std::move(outputs)}};
}

}  // namespace fp
