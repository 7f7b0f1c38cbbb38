#include "engine/sheets/summary_sheet.h"

#include <QBuffer>
#include <QFont>
#include <QFontMetricsF>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <algorithm>
#include <map>

#include "engine/common/engine_error.h"
#include "engine/kinds/ofd/pdf_text_map.h"
#include "engine/sheets/chinese_amount.h"

namespace fp::engine {

namespace {

// Device units per inch of the writer: only the precision of coordinates, not a raster.
constexpr int kResolution = 1200;
constexpr double kMarginMm = 15;
constexpr double kRowMm = 7;
// Installed by the set-up script; the radicals Qt writes into its text map for some of its
// ideographs are put right once the form is drawn (withUnifiedIdeographs).
constexpr const char* kFamily = "Noto Sans CJK SC";
constexpr const char* kDefaultTitle = "发票汇总表";
constexpr const char* kMissingAmount = "--";

double mm(double millimetres) {
    return millimetres * kResolution / 25.4;
}

QString text(const std::string& value) {
    return QString::fromStdString(value);
}

QFont fontOf(double points, bool bold = false) {
    QFont font(QString::fromLatin1(kFamily));
    font.setPointSizeF(points);
    font.setBold(bold);
    return font;
}

// The table's columns: head, width in mm (the seller takes what is left), right-aligned.
struct Column {
    const char* head;
    double width;
    bool right;
};
constexpr Column kColumns[] = {
    {"序号", 10, false},     {"发票类型", 40, false}, {"发票号码", 40, false},
    {"开票日期", 22, false}, {"销售方", 0, false},    {"金额", 36, true},
};

// Totals by category, in the order categories first appear, and the rows without amount.
struct Totals {
    struct Line {
        std::string category;
        std::size_t count = 0;
        std::int64_t cents = 0;
        std::size_t withoutAmount = 0;
    };
    std::vector<Line> lines;
    std::size_t count = 0;
    std::int64_t cents = 0;
    std::size_t withoutAmount = 0;
};

Totals totalsOf(const std::vector<SummaryRow>& rows) {
    Totals totals;
    std::map<std::string, std::size_t> index;
    for (const SummaryRow& row : rows) {
        const std::string category = row.category.empty() ? row.typeName : row.category;
        const std::string name = category.empty() ? "未识别" : category;
        auto [at, added] = index.try_emplace(name, totals.lines.size());
        if (added) totals.lines.push_back({name});
        Totals::Line& line = totals.lines[at->second];
        ++line.count;
        ++totals.count;
        if (row.cents) {
            line.cents += *row.cents;
            totals.cents += *row.cents;
        } else {
            ++line.withoutAmount;
            ++totals.withoutAmount;
        }
    }
    return totals;
}

std::string countText(std::size_t count, std::size_t withoutAmount) {
    std::string text = std::to_string(count) + " 张";
    if (withoutAmount > 0)
        text += "（其中 " + std::to_string(withoutAmount) + " 张无金额，未计入）";
    return text;
}

class FormPainter {
  public:
    FormPainter(QPainter& painter, QSizeF pageMm) : p_(painter), page_(pageMm) {}

    double contentWidth() const { return page_.width() - 2 * kMarginMm; }

    // Title, header fields and the page mark; returns where the table starts (mm from the top).
    double header(const SummaryHeader& header, bool continued, std::size_t sheet,
                  std::size_t sheets) {
        const QString title = text(header.title.empty() ? kDefaultTitle : header.title) +
                              (continued ? "（续表）" : "");
        p_.setFont(fontOf(18, true));
        p_.drawText(rect(kMarginMm, kMarginMm, contentWidth(), 10), Qt::AlignCenter, title);
        p_.setFont(fontOf(10));
        const double y = kMarginMm + 13;
        const double third = contentWidth() / 3;
        field(kMarginMm, y, third, "报销人", header.person);
        field(kMarginMm + third, y, third, "部门", header.department);
        const QString mark = QStringLiteral("第 %1 / %2 页").arg(sheet).arg(sheets);
        p_.drawText(rect(kMarginMm, y, contentWidth(), 6), Qt::AlignRight | Qt::AlignVCenter, mark);
        field(kMarginMm, y + 7, contentWidth(), "事由", header.purpose);
        return y + 16;
    }

    // One row of cells at `y`; `bold` for the head row.
    void row(double y, const std::vector<QString>& cells, bool bold) {
        p_.setFont(fontOf(9, bold));
        double x = kMarginMm;
        for (std::size_t i = 0; i < std::size(kColumns); ++i) {
            const double width = columnWidth(i);
            const QRectF cell = rect(x + 1.2, y, width - 2.4, kRowMm);
            const QString value = i < cells.size() ? cells[i] : QString();
            const QString shown = QFontMetricsF(p_.font(), p_.device())
                                      .elidedText(value, Qt::ElideRight, cell.width());
            p_.drawText(cell,
                        (kColumns[i].right ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter,
                        shown);
            x += width;
        }
        line(kMarginMm, y + kRowMm, kMarginMm + contentWidth(), y + kRowMm, bold ? 0.3 : 0.15);
    }

    // A line of text across the table's width.
    void note(double y, const QString& left, const QString& right, bool bold = false) {
        p_.setFont(fontOf(10, bold));
        p_.drawText(rect(kMarginMm + 1.2, y, contentWidth() - 2.4, kRowMm),
                    Qt::AlignLeft | Qt::AlignVCenter, left);
        p_.drawText(rect(kMarginMm + 1.2, y, contentWidth() - 2.4, kRowMm),
                    Qt::AlignRight | Qt::AlignVCenter, right);
    }

    void line(double x1, double y1, double x2, double y2, double widthMm) {
        QPen pen(QColor(0x33, 0x33, 0x33));
        pen.setWidthF(mm(widthMm));
        p_.setPen(pen);
        p_.drawLine(QPointF(mm(x1), mm(y1)), QPointF(mm(x2), mm(y2)));
        p_.setPen(QColor(0, 0, 0));
    }

    // The signature lines across the foot of the sheet.
    void signatures(double y) {
        p_.setFont(fontOf(10));
        const char* const names[] = {"报销人", "部门负责人", "财务审核", "批准", "日期"};
        const double width = contentWidth() / std::size(names);
        for (std::size_t i = 0; i < std::size(names); ++i) {
            const double x = kMarginMm + i * width;
            const QString name = text(names[i]) + "：";
            p_.drawText(rect(x, y, width, 6), Qt::AlignLeft | Qt::AlignVCenter, name);
            const double labelWidth =
                QFontMetricsF(p_.font(), p_.device()).horizontalAdvance(name) * 25.4 / kResolution;
            line(x + labelWidth, y + 5, x + width - 3, y + 5, 0.15);
        }
    }

  private:
    QRectF rect(double x, double y, double width, double height) const {
        return QRectF(mm(x), mm(y), mm(width), mm(height));
    }

    void field(double x, double y, double width, const char* name, const std::string& value) {
        const QString label = text(name) + "：";
        const QString shown = QFontMetricsF(p_.font(), p_.device())
                                  .elidedText(label + text(value), Qt::ElideRight, mm(width - 4));
        p_.drawText(rect(x, y, width, 6), Qt::AlignLeft | Qt::AlignVCenter, shown);
    }

    double columnWidth(std::size_t i) const {
        if (kColumns[i].width > 0) return kColumns[i].width;
        double fixed = 0;
        for (const Column& column : kColumns) fixed += column.width;
        return std::max(20.0, contentWidth() - fixed);
    }

    QPainter& p_;
    QSizeF page_;
};

// The figure the totals count; an amount without tax says so before it, so figures stay aligned.
QString amountCell(const SummaryRow& row) {
    if (!row.cents) return QString::fromLatin1(kMissingAmount);
    return text((row.withoutTax ? "不含税 " : "") + groupedAmount(*row.cents));
}

std::vector<QString> cellsOf(const SummaryRow& row) {
    return {text(row.label),         text(row.typeName.empty() ? "未识别" : row.typeName),
            text(row.invoiceNumber), text(row.date),
            text(row.seller),        amountCell(row)};
}

QSizeF portraitMillimetres(Paper paper) {
    SheetLayout layout;
    layout.paper = paper;
    const SheetFrame frame = sheetFrame(layout);
    const double perPixel = 210.0 / 3508.0;
    return QSizeF(frame.width * perPixel, frame.height * perPixel);
}

}  // namespace

std::vector<std::pair<std::size_t, std::size_t>> summaryPages(std::size_t rows,
                                                              std::size_t perSheet,
                                                              std::size_t perLastSheet) {
    perSheet = std::max<std::size_t>(1, perSheet);
    perLastSheet = std::clamp<std::size_t>(perLastSheet, 1, perSheet);
    std::vector<std::pair<std::size_t, std::size_t>> pages;
    std::size_t first = 0;
    while (rows - first > perLastSheet) {
        // Never all that is left: the last sheet keeps a row beside the totals.
        const std::size_t taken = std::min(perSheet, rows - first - 1);
        pages.emplace_back(first, taken);
        first += taken;
    }
    pages.emplace_back(first, rows - first);
    return pages;
}

Result<QByteArray> drawSummarySheets(const SummaryForm& form) {
    const QSizeF pageMm = portraitMillimetres(form.paper);
    const Totals totals = totalsOf(form.rows);
    // Head 33 mm, table head one row, subtotal one row, signatures 14 mm at the foot; the last
    // sheet also holds a line per category, the total, its capitals and the count of papers.
    const double tableMm = pageMm.height() - 2 * kMarginMm - 33 - 14;
    const auto perSheet = static_cast<std::size_t>(std::max(1.0, tableMm / kRowMm - 2));
    const std::size_t totalsRows = totals.lines.size() + 4;
    const std::size_t perLast = perSheet > totalsRows ? perSheet - totalsRows : 1;
    const auto pages = summaryPages(form.rows.size(), perSheet, perLast);

    QByteArray pdf;
    {
        QBuffer buffer(&pdf);
        buffer.open(QIODevice::WriteOnly);
        QPdfWriter writer(&buffer);
        writer.setResolution(kResolution);
        writer.setCreator(QString::fromUtf8(kDefaultTitle));
        writer.setPageMargins(QMarginsF(0, 0, 0, 0));
        writer.setPageSize(
            QPageSize(pageMm, QPageSize::Millimeter, QString(), QPageSize::ExactMatch));
        QPainter painter;
        if (!painter.begin(&writer)) return engineError(EngineError::WriteFailed, "汇总表");
        painter.setRenderHint(QPainter::TextAntialiasing);
        FormPainter form_(painter, pageMm);
        for (std::size_t sheet = 0; sheet < pages.size(); ++sheet) {
            if (sheet > 0) writer.newPage();
            const auto [first, count] = pages[sheet];
            double y = form_.header(form.header, sheet > 0, sheet + 1, pages.size());
            std::vector<QString> heads;
            for (const Column& column : kColumns) heads.push_back(QString::fromUtf8(column.head));
            form_.line(kMarginMm, y, kMarginMm + form_.contentWidth(), y, 0.3);
            form_.row(y, heads, true);
            y += kRowMm;
            std::int64_t subtotal = 0;
            std::size_t withoutAmount = 0;
            for (std::size_t i = first; i < first + count; ++i) {
                form_.row(y, cellsOf(form.rows[i]), false);
                if (form.rows[i].cents) {
                    subtotal += *form.rows[i].cents;
                } else {
                    ++withoutAmount;
                }
                y += kRowMm;
            }
            form_.note(y, QStringLiteral("本页小计 ") + text(countText(count, withoutAmount)),
                       text(groupedAmount(subtotal)));
            y += kRowMm;
            if (sheet + 1 == pages.size()) {
                for (const Totals::Line& line : totals.lines) {
                    form_.note(
                        y, text(line.category + " " + countText(line.count, line.withoutAmount)),
                        text(groupedAmount(line.cents)));
                    y += kRowMm;
                }
                form_.line(kMarginMm, y, kMarginMm + form_.contentWidth(), y, 0.3);
                form_.note(y, text("合计 " + countText(totals.count, totals.withoutAmount)),
                           text("¥" + groupedAmount(totals.cents)), true);
                y += kRowMm;
                form_.note(y, text("金额大写：" + renminbiCapitals(totals.cents)), QString(), true);
                y += kRowMm;
                form_.note(y, text("附单据 " + std::to_string(totals.count) + " 张"), QString());
            }
            form_.signatures(pageMm.height() - kMarginMm - 8);
        }
        painter.end();
    }
    return withUnifiedIdeographs(pdf);
}

}  // namespace fp::engine
