#include "engine/stated/pdf_page_facts.h"

#include <QRegularExpression>
#include <QStringList>
#include <algorithm>
#include <set>
#include <vector>

namespace fp::engine {

namespace {

// A row of the page's text, its glyphs left to right, and the height of its tallest glyph.
struct Row {
    QString text;
    double height = 0;
};

std::vector<Row> rowsOf(const Glyphs& glyphs) {
    std::vector<const Glyph*> sorted;
    for (const Glyph& glyph : glyphs) sorted.push_back(&glyph);
    std::sort(sorted.begin(), sorted.end(), [](const Glyph* a, const Glyph* b) {
        return a->box.center().y() < b->box.center().y();
    });
    std::vector<std::vector<const Glyph*>> rows;
    for (const Glyph* glyph : sorted) {
        if (rows.empty() || !onOneRow(rows.back().front()->box, glyph->box)) rows.emplace_back();
        rows.back().push_back(glyph);
    }
    std::vector<Row> result;
    for (auto& row : rows) {
        std::sort(row.begin(), row.end(),
                  [](const Glyph* a, const Glyph* b) { return a->box.left() < b->box.left(); });
        Row line;
        for (const Glyph* glyph : row) {
            line.text += glyph->text;
            line.height = std::max(line.height, glyph->box.height());
        }
        result.push_back(std::move(line));
    }
    return result;
}

double medianHeight(const std::vector<Row>& rows) {
    std::vector<double> heights;
    for (const Row& row : rows) heights.push_back(row.height);
    if (heights.empty()) return 0;
    // The lower median: on a short page the title must not count as the body's size.
    const auto middle = heights.begin() + (heights.size() - 1) / 2;
    std::nth_element(heights.begin(), middle, heights.end());
    return *middle;
}

// A figure as invoices print it: "1,234.50", "-30.31".
std::optional<double> figure(QString text) {
    text.remove(QLatin1Char(','));
    text.replace(QChar(0x2212), QLatin1Char('-'));
    bool ok = false;
    const double value = text.toDouble(&ok);
    return ok ? std::optional(value) : std::nullopt;
}

// The one value all `found` agree on; none when they are none or disagree.
std::optional<double> agreed(const std::vector<double>& found) {
    if (found.empty()) return std::nullopt;
    for (double value : found) {
        if (std::llround(value * 100) != std::llround(found.front() * 100)) return std::nullopt;
    }
    return found.front();
}

// VAT invoices print the yen sign before their figure; fiscal receipts' 金额合计 often do not.
std::optional<double> totalWithTax(const std::vector<Row>& rows) {
    static const QRegularExpression total(QStringLiteral(
        "(价税合计|金额合计).*?[（(]\\s*小写\\s*[）)]\\s*[:：]?\\s*(-?)\\s*([¥￥]?)\\s*"
        "([-−]?\\d[\\d,]*(?:\\.\\d{1,2})?)(?![\\d.])"));
    std::vector<double> found;
    for (const Row& row : rows) {
        const QString text = row.text.simplified();
        const auto match = total.match(text);
        if (!match.hasMatch()) continue;
        if (match.captured(3).isEmpty() && match.captured(1) == QStringLiteral("价税合计"))
            continue;
        const auto value = figure(match.captured(2) + match.captured(4));
        if (value) found.push_back(*value);
    }
    return agreed(found);
}

// A title is printed larger than the rest; remarks that name a red-letter invoice's original
// (对应正数发票, 被红冲, 确认单) are no title.
bool redTitle(const std::vector<Row>& rows, double median) {
    for (const Row& row : rows) {
        const QString& text = row.text;
        if (!text.contains(QStringLiteral("红字")) && !text.contains(QStringLiteral("负数"))) {
            continue;
        }
        if (text.contains(QStringLiteral("对应")) || text.contains(QStringLiteral("红冲")) ||
            text.contains(QStringLiteral("确认单"))) {
            continue;
        }
        if (text.contains(QStringLiteral("发票")) || row.height >= median * 1.3) return true;
    }
    return false;
}

std::string originalNumber(const QString& page) {
    static const QRegularExpression named(QStringLiteral(
        "(?:对应正数发票代码[:：]?\\s*\\d{10,12}\\s*号码|被红冲蓝字(?:数电)?发票号码)[:：]?\\s*"
        "(\\d{8,20})"));
    const auto match = named.match(page);
    return match.hasMatch() ? match.captured(1).toStdString() : std::string();
}

struct Platform {
    const char* name;
    std::vector<const char*> words;
};

// Ride-hailing platforms by the words their trip sheets and invoices print (the issuing
// company's name among them).
const std::vector<Platform>& platforms() {
    static const std::vector<Platform> table{
        {"滴滴", {"滴滴", "小桔"}}, {"高德", {"高德"}},     {"曹操", {"曹操出行"}},
        {"T3", {"T3出行"}},         {"美团", {"美团打车"}}, {"花小猪", {"花小猪"}},
        {"首汽约车", {"首汽约车"}}, {"享道", {"享道出行"}}, {"如祺", {"如祺出行"}},
    };
    return table;
}

std::string platformOf(const QString& page) {
    std::set<std::string> named;
    for (const Platform& platform : platforms()) {
        for (const char* word : platform.words) {
            if (page.contains(QString::fromUtf8(word))) named.insert(platform.name);
        }
    }
    return named.size() == 1 ? *named.begin() : std::string();
}

// A trip sheet's title says 行程单 (an air ticket's 客票行程单 is no trip sheet); its total is
// "合计 30.31 元" or "合计金额：¥58.10".
std::optional<double> tripSheetTotal(const std::vector<Row>& rows, double median) {
    bool titled = false;
    for (const Row& row : rows) {
        if (row.text.contains(QStringLiteral("行程单")) &&
            !row.text.contains(QStringLiteral("客票行程单")) && row.height >= median * 1.2) {
            titled = true;
        }
    }
    if (!titled) return std::nullopt;
    static const QRegularExpression total(QStringLiteral(
        "合计(?:金额)?\\s*[:：]?\\s*[¥￥]?\\s*(\\d[\\d,]*(?:\\.\\d{1,2})?)\\s*元?(?![\\d.])"));
    std::vector<double> found;
    for (const Row& row : rows) {
        const auto match = total.match(row.text.simplified());
        if (!match.hasMatch()) continue;
        if (const auto value = figure(match.captured(1))) found.push_back(*value);
    }
    return agreed(found);
}

}  // namespace

PdfPageFacts readPdfPageFacts(const Glyphs& glyphs) {
    const std::vector<Row> rows = rowsOf(glyphs);
    const double median = medianHeight(rows);
    QStringList lines;
    for (const Row& row : rows) lines << row.text;
    const QString page = lines.join(QLatin1Char('\n'));
    PdfPageFacts facts;
    facts.totalWithTax = totalWithTax(rows);
    facts.redTitle = redTitle(rows, median);
    facts.originalNumber = originalNumber(page);
    facts.platform = platformOf(page);
    if (!facts.platform.empty()) facts.tripSheetTotal = tripSheetTotal(rows, median);
    return facts;
}

void applyPdfPageFacts(const PdfPageFacts& facts, InvoiceReading& reading) {
    if (facts.totalWithTax && reading.totalSource.empty()) {
        reading.totalWithTax = facts.totalWithTax;
        reading.totalSource = "PDF文字";
    }
    InvoiceFields& fields = reading.fields;
    if (reading.recognized && !fields.amountKnown && facts.totalWithTax) {
        fields.amount = *facts.totalWithTax;
        fields.amountKnown = true;
    }
    if (facts.redTitle) reading.redLetter = true;
    if (reading.originalNumber.empty()) reading.originalNumber = facts.originalNumber;
    reading.platform = facts.platform;
    if (!reading.recognized && facts.tripSheetTotal) {
        reading.tripSheetTotal = facts.tripSheetTotal;
        reading.consoleDetail = "行程单 " + facts.platform + " 合计 " +
                                QString::number(*facts.tripSheetTotal, 'f', 2).toStdString();
    }
}

}  // namespace fp::engine
