#include "engine/sheets/chinese_amount.h"

#include <cmath>

namespace fp::engine {

namespace {

const char* const kDigits[] = {"零", "壹", "贰", "叁", "肆", "伍", "陆", "柒", "捌", "玖"};
// Within a group of four digits, from the thousands down.
const char* const kPlaces[] = {"仟", "佰", "拾", ""};
// Groups of four, from the lowest: 元 is written after the whole number.
const char* const kGroups[] = {"", "万", "亿", "万"};

// One group of four digits; `zeroBefore` says a zero precedes it in the whole number.
std::string groupText(int group, bool zeroBefore) {
    std::string text;
    const int digits[] = {group / 1000, group / 100 % 10, group / 10 % 10, group % 10};
    bool zero = zeroBefore;
    for (int i = 0; i < 4; ++i) {
        if (digits[i] == 0) {
            zero = zero || !text.empty();
            continue;
        }
        if (zero) text += kDigits[0];
        zero = false;
        text += kDigits[digits[i]];
        text += kPlaces[i];
    }
    return text;
}

std::string wholeText(std::int64_t whole) {
    int groups[4] = {};
    for (int i = 0; i < 4; ++i) {
        groups[i] = static_cast<int>(whole % 10000);
        whole /= 10000;
    }
    std::string text;
    bool zero = false;
    for (int i = 3; i >= 0; --i) {
        if (groups[i] == 0) {
            zero = !text.empty();
            continue;
        }
        // A group under a thousand after a written one starts with a zero (壹万零伍佰).
        text += groupText(groups[i], zero || (!text.empty() && groups[i] < 1000));
        text += kGroups[i];
        zero = false;
    }
    return text;
}

}  // namespace

std::string chineseCapitals(std::int64_t cents) {
    if (cents < 0) return "负" + chineseCapitals(-cents);
    const std::int64_t whole = cents / 100;
    const int jiao = static_cast<int>(cents / 10 % 10);
    const int fen = static_cast<int>(cents % 10);
    std::string text;
    if (whole > 0) text = wholeText(whole) + "元";
    if (whole == 0 && jiao == 0 && fen == 0) return "零元整";
    if (jiao > 0) text += std::string(kDigits[jiao]) + "角";
    if (fen == 0) return text + "整";
    if (jiao == 0 && whole > 0) text += kDigits[0];
    return text + kDigits[fen] + "分";
}

std::string renminbiCapitals(std::int64_t cents) {
    return "人民币" + chineseCapitals(cents);
}

std::int64_t centsOf(double amount) {
    return static_cast<std::int64_t>(std::llround(amount * 100));
}

std::string groupedAmount(std::int64_t cents) {
    const bool negative = cents < 0;
    const std::uint64_t value =
        negative ? 0 - static_cast<std::uint64_t>(cents) : static_cast<std::uint64_t>(cents);
    std::string whole = std::to_string(value / 100);
    for (int at = static_cast<int>(whole.size()) - 3; at > 0; at -= 3) {
        whole.insert(static_cast<size_t>(at), ",");
    }
    const unsigned fraction = static_cast<unsigned>(value % 100);
    return (negative ? "-" : "") + whole + "." + (fraction < 10 ? "0" : "") +
           std::to_string(fraction);
}

}  // namespace fp::engine
