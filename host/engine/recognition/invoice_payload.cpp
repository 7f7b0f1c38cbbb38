#include "engine/recognition/invoice_payload.h"

#include <QRegularExpression>
#include <QString>
#include <QUrl>
#include <QUrlQuery>
#include <algorithm>
#include <charconv>
#include <cmath>
#include <optional>
#include <string_view>
#include <vector>

#include "core/common/text.h"
#include "engine/common/engine_error.h"

namespace fp::engine {

namespace {

constexpr char kFieldCountText[] = "发票二维码字段数量不足";
constexpr char kDateEmptyText[] = "开票日期不能为空";
constexpr char kDateInvalidText[] = "开票日期不是有效日期";
constexpr char kNumberEmptyText[] = "发票号码不能为空";
constexpr char kAmountText[] = "发票金额格式不正确";

// The white space that the page's String.prototype.trim removes: ECMAScript WhiteSpace and
// LineTerminator.
bool isTrimmedSpace(std::uint32_t c) {
    switch (c) {
        case 0x09:
        case 0x0A:
        case 0x0B:
        case 0x0C:
        case 0x0D:
        case 0x20:
        case 0xA0:
        case 0x1680:
        case 0x2028:
        case 0x2029:
        case 0x202F:
        case 0x205F:
        case 0x3000:
        case 0xFEFF:
            return true;
        default:
            return c >= 0x2000 && c <= 0x200A;
    }
}

std::string trimmed(std::string_view text) {
    return trimWhere(text, isTrimmedSpace);
}

bool isAsciiDigit(char c) {
    return c >= '0' && c <= '9';
}

bool allAsciiDigits(std::string_view text) {
    for (char c : text) {
        if (!isAsciiDigit(c)) return false;
    }
    return !text.empty();
}

Result<std::string> normalizeInvoiceDate(const std::string& field) {
    const std::string text = trimmed(field);
    if (text.empty()) return Error{kDateEmptyText};
    if (text.size() != 8 || !allAsciiDigits(text)) return text;
    const int month = std::stoi(text.substr(4, 2));
    const int day = std::stoi(text.substr(6, 2));
    if (month < 1 || month > 12 || day < 1 || day > 31) return Error{kDateInvalidText};
    return text.substr(0, 4) + "-" + text.substr(4, 2) + "-" + text.substr(6, 2);
}

// Decimal notation only: [+-]?(\d+\.?\d*|\.\d+)([eE][+-]?\d+)?, the whole text.
bool isDecimalNumber(std::string_view text) {
    size_t i = 0;
    const auto digits = [&] {
        const size_t start = i;
        while (i < text.size() && isAsciiDigit(text[i])) ++i;
        return i - start;
    };
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    const size_t whole = digits();
    size_t fraction = 0;
    const bool point = i < text.size() && text[i] == '.';
    if (point) {
        ++i;
        fraction = digits();
    }
    if (whole == 0 && fraction == 0) return false;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
        if (digits() == 0) return false;
    }
    return i == text.size();
}

// from_chars reports underflow like overflow; the page reads a tiny number as zero, so tell
// them apart by where the first significant digit sits.
bool underflows(std::string_view text) {
    long exponent = 0;
    const size_t e = text.find_first_of("eE");
    if (e != std::string_view::npos) {
        // Clamped: only the sign of the sum below matters, and it must not overflow.
        exponent = std::clamp(std::strtol(std::string(text.substr(e + 1)).c_str(), nullptr, 10),
                              -1'000'000L, 1'000'000L);
        text = text.substr(0, e);
    }
    const size_t point = text.find('.');
    const size_t first = text.find_first_of("123456789");
    if (first == std::string_view::npos) return true;
    const long integerDigits =
        static_cast<long>(point == std::string_view::npos ? text.size() : point);
    const long position = static_cast<long>(first) < integerDigits
                              ? integerDigits - static_cast<long>(first) - 1
                              : integerDigits - static_cast<long>(first);
    return position + exponent < 0;
}

Result<double> parseInvoiceAmount(const std::string& field) {
    const std::string text = trimmed(field);
    if (text.empty() || !isDecimalNumber(text)) return Error{kAmountText};
    std::string_view digits = text;
    if (digits.front() == '+') digits.remove_prefix(1);
    double amount = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), amount);
    if (error == std::errc::result_out_of_range && underflows(digits)) {
        return digits.front() == '-' ? -0.0 : 0.0;
    }
    if (error != std::errc() || end != digits.data() + digits.size() || !std::isfinite(amount)) {
        return Error{kAmountText};
    }
    return amount;
}

std::vector<std::string> splitFields(const std::string& text) {
    std::vector<std::string> fields;
    size_t start = 0;
    for (;;) {
        const size_t comma = text.find(',', start);
        fields.push_back(trimmed(std::string_view(text).substr(
            start, comma == std::string::npos ? std::string::npos : comma - start)));
        if (comma == std::string::npos) return fields;
        start = comma + 1;
    }
}

// Shenzhen blockchain invoices carry a verify link instead of the comma fields; the number
// and the amount (in fen) are in its query.
constexpr char kBlockchainHost[] = "bcfp.shenzhen.chinatax.gov.cn";
constexpr char kBlockchainPath[] = "/verify/scan";

bool isBlockchainLink(const QUrl& url) {
    return url.isValid() && url.scheme() == QLatin1String("https") &&
           url.host() == QLatin1String(kBlockchainHost) &&
           url.path() == QLatin1String(kBlockchainPath);
}

std::optional<Result<InvoiceFields>> readBlockchainLink(const std::string& text) {
    const QUrl url(QString::fromStdString(trimmed(text)));
    if (!isBlockchainLink(url)) return std::nullopt;
    QString number;
    QString fen;
    bool hasNumber = false;
    bool hasFen = false;
    for (const auto& [name, value] : QUrlQuery(url).queryItems(QUrl::FullyDecoded)) {
        if (!hasNumber && name.compare(QLatin1String("bill_num"), Qt::CaseInsensitive) == 0) {
            number = value.trimmed();
            hasNumber = true;
        } else if (!hasFen &&
                   name.compare(QLatin1String("total_amount"), Qt::CaseInsensitive) == 0) {
            fen = value.trimmed();
            hasFen = true;
        }
    }
    const std::string fenText = fen.toStdString();
    double amount = 0;
    if (number.isEmpty() || !allAsciiDigits(fenText) ||
        std::from_chars(fenText.data(), fenText.data() + fenText.size(), amount).ec !=
            std::errc()) {
        return Result<InvoiceFields>(Error{kFieldCountText});
    }
    InvoiceFields fields;
    fields.number = number.toStdString();
    fields.amount = amount / 100;
    fields.qrText = text;
    return Result<InvoiceFields>(std::move(fields));
}

// A code found away from the top-left corner may be any code on the page (a flight
// itinerary's, a shop's); take it only when it reads like an invoice.
std::string implausibility(const InvoiceFields& fields) {
    const std::string& date = fields.date;
    const bool dateShaped = date.size() == 10 && date[4] == '-' && date[7] == '-' &&
                            allAsciiDigits(date.substr(0, 4)) &&
                            allAsciiDigits(date.substr(5, 2)) && allAsciiDigits(date.substr(8, 2));
    if (!dateShaped) return "开票日期不是日期";
    const int month = std::stoi(date.substr(5, 2));
    const int day = std::stoi(date.substr(8, 2));
    if (month < 1 || month > 12 || day < 1 || day > 31) return "开票日期不是日期";
    const double cents = fields.amount * 100;
    if (!std::isfinite(fields.amount) || std::fabs(fields.amount) >= 100'000'000 ||
        std::fabs(cents - std::round(cents)) > 1e-3) {
        return "发票金额不像发票金额";
    }
    if (fields.number.size() < 8 || fields.number.size() > 20 || !allAsciiDigits(fields.number)) {
        return "发票号码不是8到20位数字";
    }
    return "";
}

const char* placeWords(ScanPlace place) {
    return place == ScanPlace::WholePage ? "整页找到的二维码" : "页面转动后找到的二维码";
}

// Railway e-tickets: 01,10,{20-digit ticket number},{amount},{yyyymmdd},{check}. The ticket
// number stands where classic invoices have their 10 to 12 digit code, so the third field
// tells the two apart; the ticket has no invoice code and no check code of its own.
constexpr char kRailwayTicketType[] = "51";
constexpr std::size_t kRailwayNumberDigits = 20;

bool isRailwayTicket(const std::vector<std::string>& fields) {
    return fields.size() == 6 && fields[2].size() == kRailwayNumberDigits &&
           allAsciiDigits(fields[2]) && isDecimalNumber(fields[3]);
}

Result<InvoiceFields> parseRailwayTicket(const std::vector<std::string>& fields,
                                         const std::string& text) {
    InvoiceFields result;
    result.type = kRailwayTicketType;
    result.number = fields[2];
    auto date = normalizeInvoiceDate(fields[4]);
    if (!date) return Error{date.error()};
    result.date = std::move(date).value();
    auto amount = parseInvoiceAmount(fields[3]);
    if (!amount) return Error{amount.error()};
    result.amount = amount.value();
    result.qrText = text;
    return result;
}

// Jiangsu toll invoices: {12-digit code},{8-digit number},{amount},{date},{buyer}, five fields
// and nothing to say which layout it is but their shapes.
constexpr char kTollKind[] = "通行费发票";

bool isJiangsuToll(const std::vector<std::string>& fields) {
    return fields.size() == 5 && fields[0].size() == 12 && allAsciiDigits(fields[0]) &&
           fields[1].size() == 8 && allAsciiDigits(fields[1]) && isDecimalNumber(fields[2]);
}

Result<InvoiceFields> parseJiangsuToll(const std::vector<std::string>& fields,
                                       const std::string& text) {
    InvoiceFields result;
    result.kind = kTollKind;
    result.code = fields[0];
    result.number = fields[1];
    auto date = normalizeInvoiceDate(fields[3]);
    if (!date) return Error{date.error()};
    result.date = std::move(date).value();
    auto amount = parseInvoiceAmount(fields[2]);
    if (!amount) return Error{amount.error()};
    result.amount = amount.value();
    result.buyerName = fields[4];
    result.qrText = text;
    return result;
}

// Fiscal receipts (hospitals, fees) link to their province's fiscal platform:
// http://einvoice.{province}czt.cn/page/{code}/{number}/{check}. The link carries no amount;
// the page's text gives it.
constexpr char kFiscalKind[] = "财政电子票据";

std::optional<Result<InvoiceFields>> readFiscalLink(const std::string& text) {
    static const QRegularExpression host(QStringLiteral("^einvoice\\.[a-z]{2,12}czt\\.cn$"));
    const QUrl url(QString::fromStdString(trimmed(text)));
    if (!url.isValid() ||
        (url.scheme() != QLatin1String("http") && url.scheme() != QLatin1String("https"))) {
        return std::nullopt;
    }
    if (!host.match(url.host()).hasMatch()) return std::nullopt;
    const QStringList parts = url.path().split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (parts.size() != 4 || parts[0] != QLatin1String("page")) {
        return Result<InvoiceFields>(Error{kFieldCountText});
    }
    InvoiceFields fields;
    fields.kind = kFiscalKind;
    fields.code = parts[1].toStdString();
    fields.number = parts[2].toStdString();
    fields.checkCode = parts[3].toStdString();
    fields.amountKnown = false;
    fields.qrText = text;
    return Result<InvoiceFields>(std::move(fields));
}

// Tickets of the platform (railway 51, air 61) leave position 6 empty and put their check code
// after it.
bool isPlatformTicket(const std::string& type) {
    return type == "51" || type == "61";
}

}  // namespace

Result<InvoiceFields> parseInvoiceQr(const std::string& text) {
    const std::vector<std::string> fields = splitFields(text);
    if (isJiangsuToll(fields)) return parseJiangsuToll(fields, text);
    if (fields.size() < 6) return Error{kFieldCountText};
    if (isRailwayTicket(fields)) return parseRailwayTicket(fields, text);
    InvoiceFields result;
    result.type = fields[1];
    result.code = fields[2];
    auto date = normalizeInvoiceDate(fields[5]);
    if (!date) return Error{date.error()};
    result.date = std::move(date).value();
    if (fields[3].empty()) return Error{kNumberEmptyText};
    result.number = fields[3];
    auto amount = parseInvoiceAmount(fields[4]);
    if (!amount) return Error{amount.error()};
    result.amount = amount.value();
    result.checkCode = fields.size() > 6 ? fields[6] : std::string();
    if (result.checkCode.empty() && fields.size() > 7 && isPlatformTicket(result.type)) {
        result.checkCode = fields[7];
    }
    result.qrText = text;
    return result;
}

PayloadOutcome readInvoicePayload(const QrScan& scan) {
    PayloadOutcome outcome;
    const bool farAway = scan.place != ScanPlace::TopLeft;
    auto blockchain = readBlockchainLink(scan.text);
    if (!blockchain) blockchain = readFiscalLink(scan.text);
    Result<InvoiceFields> fields = blockchain ? std::move(*blockchain) : parseInvoiceQr(scan.text);
    std::string reason;
    if (!fields) {
        reason = fields.error();
    } else if (farAway && !blockchain) {
        reason = implausibility(fields.value());
    }
    if (reason.empty()) {
        outcome.ok = true;
        outcome.fields = std::move(fields).value();
        outcome.detail = scan.text;
    } else if (farAway) {
        outcome.error = errorText(EngineError::CodeNotFound);
        outcome.detail = std::string(errorText(EngineError::CodeNotFound)) + "（" +
                         placeWords(scan.place) + "不像发票：" + scan.text + "；" + reason + "）";
    } else {
        outcome.error = reason;
        outcome.detail = reason;
    }
    return outcome;
}

}  // namespace fp::engine
