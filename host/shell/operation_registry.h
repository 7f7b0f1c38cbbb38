#pragma once

#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "core/common/result.h"

namespace fp::shell {

using Json = nlohmann::ordered_json;

// Types a bound operation's positional parameters can have.
enum class ParamType { Text, TextList, Flag };

// Decoded arguments of one call; types were checked against the operation before it runs.
class Arguments {
  public:
    explicit Arguments(Json values) : values_(std::move(values)) {}
    std::string text(std::size_t index) const;
    std::vector<std::string> textList(std::size_t index) const;
    bool flag(std::size_t index) const;

  private:
    Json values_;
};

// An operation's outcome: a JSON value, nothing (std::nullopt), or an error text.
using CallResult = Result<std::optional<Json>>;

struct BoundOperation {
    std::string name;
    std::vector<ParamType> params;
    std::function<CallResult(const Arguments&)> run;
};

// The fixed set of operations the page can call, by name. Holds the call rules in one place:
// arguments arrive as a JSON array and are checked against the parameters before anything runs.
class OperationRegistry {
  public:
    void add(BoundOperation operation);
    std::vector<std::string> names() const;

    // The operation to run for a call, or the refusal text when the name is unknown or the
    // arguments do not match its parameters in number or type.
    Result<std::function<CallResult()>> prepare(const std::string& name,
                                                const std::string& argumentsJson) const;

  private:
    std::map<std::string, BoundOperation> operations_;
};

}  // namespace fp::shell
