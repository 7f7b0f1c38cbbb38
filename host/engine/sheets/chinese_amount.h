#pragma once

#include <cstdint>
#include <string>

// Amounts in Chinese capitals as cheques and expense forms write them.
namespace fp::engine {

// `cents` in capitals by the usual rules: 零 once for every run of zeros that a written digit
// follows, 壹拾 in full, 整 after 元 or 角 when no 分 follows, "零元整" for nothing; a
// negative amount is "负" before the rest. 1234507 → "壹万贰仟叁佰肆拾伍元零柒分".
std::string chineseCapitals(std::int64_t cents);

// "人民币" and the capitals: the form's line.
std::string renminbiCapitals(std::int64_t cents);

// A stated amount in cents, halves away from zero.
std::int64_t centsOf(double amount);

// "12,345.07": two decimals, thousands grouped, a leading "-" when negative.
std::string groupedAmount(std::int64_t cents);

}  // namespace fp::engine
