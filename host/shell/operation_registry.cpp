/*
 * Turns an operation name and JSON text into a closure that is ready to run. prepare() finds the
 * operation, parses the text and checks first the number of arguments, then each type. The closure
 * holds its own copies of the function and the arguments, so it can run later on another thread.
 */
#include "shell/operation_registry.h"

#include <utility>

namespace fp::shell {
namespace {

bool matches(const Json& value, ParamType type) {
    switch (type) {
        case ParamType::Text:
            return value.is_string();
        case ParamType::TextList:
            if (!value.is_array()) return false;
            // An empty array passes, since no item contradicts the type.
            for (const auto& item : value) {
                if (!item.is_string()) return false;
            }
            return true;
        case ParamType::Flag:
            return value.is_boolean();
    }
    return false;
}

const char* describe(ParamType type) {
    switch (type) {
        case ParamType::Text:
            return "文本";
        case ParamType::TextList:
            return "文本列表";
        case ParamType::Flag:
            return "布尔值";
    }
    return "";
}

}  // namespace

std::string Arguments::text(std::size_t index) const {
    // at() throws for an index past the end and get() for a value of another type, so an operation
    // must read its arguments as it declared them.
    return values_.at(index).get<std::string>();
}

bool Arguments::flag(std::size_t index) const {
    return values_.at(index).get<bool>();
}

std::vector<std::string> Arguments::textList(std::size_t index) const {
    return values_.at(index).get<std::vector<std::string>>();
}

void OperationRegistry::add(BoundOperation operation) {
    std::string name = operation.name;
    // Adding a name a second time replaces the earlier operation.
    operations_[name] = std::move(operation);
}

std::vector<std::string> OperationRegistry::names() const {
    std::vector<std::string> out;
    // The map is ordered, so the names come out sorted.
    for (const auto& entry : operations_) out.push_back(entry.first);
    return out;
}

Result<std::function<CallResult()>> OperationRegistry::prepare(
    const std::string& name, const std::string& argumentsJson) const {
    const auto found = operations_.find(name);
    if (found == operations_.end()) return Error{"未知的宿主操作: " + name};
    const BoundOperation& op = found->second;

    // With exceptions turned off, malformed text yields a discarded value, which is refused
    // together with valid JSON of another shape, such as {}.
    Json args = Json::parse(argumentsJson, nullptr, false);
    if (args.is_discarded() || !args.is_array()) {
        return Error{"调用 " + name + " 的参数无效: 参数必须是 JSON 数组"};
    }
    if (args.size() != op.params.size()) {
        return Error{"调用 " + name + " 的参数无效: 需要 " + std::to_string(op.params.size()) +
                     " 个参数，实际 " + std::to_string(args.size()) + " 个"};
    }
    for (std::size_t i = 0; i < op.params.size(); ++i) {
        if (!matches(args[i], op.params[i])) {
            // Positions count from 1 in the message: a mismatch in args[0] is reported as argument
            // 1.
            return Error{"调用 " + name + " 的参数无效: 第 " + std::to_string(i + 1) +
                         " 个参数应为" + describe(op.params[i])};
        }
    }
    auto run = op.run;
    return std::function<CallResult()>(
        [run, arguments = Arguments(std::move(args))]() { return run(arguments); });
}

}  // namespace fp::shell
