// The bridge's argument check: a call's operation name and its JSON arguments as the page sends
// them, against operations with every parameter shape the program binds. Whatever the check
// lets through must run: reading the arguments as their declared types never throws.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "shell/operation_registry.h"

namespace {

using fp::shell::Arguments;
using fp::shell::BoundOperation;
using fp::shell::CallResult;
using fp::shell::OperationRegistry;
using fp::shell::ParamType;

// Reads every argument the way the bound operations do.
BoundOperation reading(std::string name, std::vector<ParamType> params) {
    return {std::move(name), params, [params](const Arguments& args) -> CallResult {
                std::size_t characters = 0;
                for (std::size_t i = 0; i < params.size(); ++i) {
                    if (params[i] == ParamType::Text) {
                        characters += args.text(i).size();
                    } else if (params[i] == ParamType::Flag) {
                        characters += args.flag(i) ? 1 : 0;
                    } else {
                        for (const std::string& item : args.textList(i)) characters += item.size();
                    }
                }
                return std::optional<fp::shell::Json>(fp::shell::Json(characters));
            }};
}

const OperationRegistry& registry() {
    static const OperationRegistry instance = [] {
        OperationRegistry r;
        r.add(reading("OpenInvoiceFiles", {}));
        r.add(reading("LoadInvoiceFiles", {ParamType::TextList}));
        r.add(reading("SaveGeneratedFile", {ParamType::Text, ParamType::Text, ParamType::Text}));
        r.add(reading("StartAppUpdate", {ParamType::Text}));
        r.add(reading("SubmitWish", {ParamType::Text, ParamType::Text}));
        r.add(reading("Mixed", {ParamType::TextList, ParamType::Text}));
        r.add(reading("BuildSheets", {ParamType::TextList, ParamType::Text, ParamType::Flag}));
        return r;
    }();
    return instance;
}

}  // namespace

// The input is the operation's name, a line feed, and the arguments' JSON text.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::size_t split = input.find('\n');
    const std::string name(input.substr(0, split));
    const std::string arguments(split == std::string_view::npos ? "" : input.substr(split + 1));

    const auto prepared = registry().prepare(name, arguments);
    if (!prepared) {
        if (prepared.error().empty()) std::abort();
        return 0;
    }
    const CallResult result = prepared.value()();
    if (!result || !result.value()) std::abort();
    return 0;
}
