#pragma once

#include <functional>
#include <string_view>
#include <vector>

// A PDF content stream read as operators and their operands, without building objects: enough
// to follow the graphics state and what is drawn, at a small cost per operator.
namespace fp::engine {

struct ContentOperand {
    enum class Kind { Number, Name, Other };
    Kind kind = Kind::Other;
    double number = 0;
    std::string_view name;  // without the slash, as written (escapes not resolved)
};

// Called for each operator with the operands before it (the last kMaxOperands of them). An
// inline image comes as "BI" alone, its data skipped. Returns false to stop.
using ContentVisit =
    std::function<bool(std::string_view op, const std::vector<ContentOperand>& operands)>;

constexpr int kMaxOperands = 16;

// Walks `content`; false when a visit stopped it or the content ends inside a string, an
// inline image or a dictionary.
bool walkContent(std::string_view content, const ContentVisit& visit);

}  // namespace fp::engine
