/*
 * Fills a record's text and boolean fields from one JSON object, writing straight into the
 * caller's variables. Each member's target is looked up by key through findField. A wrong type
 * does not stop the walk: later members are still stored, and the first mismatch is returned at
 * the end.
 */
#include "core/common/json_record.h"

#include <nlohmann/json.hpp>

#include "core/common/text.h"

namespace fp {
namespace {

using Json = nlohmann::ordered_json;

// The exact pass covers the whole list before case is ignored, so with fields "ID" and "id" the
// key "id" finds the second. The result points into fields.
const JsonField* findField(const std::vector<JsonField>& fields, const std::string& key) {
    for (const auto& f : fields) {
        if (key == f.key) return &f;
    }
    const std::string lower = asciiLower(key);
    for (const auto& f : fields) {
        if (lower == asciiLower(f.key)) return &f;
    }
    return nullptr;
}

}  // namespace

Status decodeJsonRecord(std::string_view text, const std::vector<JsonField>& fields) {
    Json value;
    try {
        // Parsing ends before any field is written, so malformed text leaves the record unchanged.
        value = Json::parse(text.begin(), text.end());
    } catch (const Json::exception& e) {
        return Error{e.what()};
    }
    if (value.is_null()) return ok();
    if (!value.is_object()) {
        return Error{"内容不是 JSON 对象"};
    }
    std::string firstError;
    for (const auto& [key, member] : value.items()) {
        const JsonField* field = findField(fields, key);
        if (!field || member.is_null()) continue;
        bool fits = false;
        if (auto* s = std::get_if<std::string*>(&field->target)) {
            if ((fits = member.is_string())) **s = member.get<std::string>();
        } else if (auto* b = std::get_if<bool*>(&field->target)) {
            if ((fits = member.is_boolean())) **b = member.get<bool>();
        }
        if (!fits && firstError.empty()) {
            const char* want = std::holds_alternative<bool*>(field->target) ? "布尔值" : "文本";
            firstError = std::string("字段 ") + field->key + " 应为" + want;
        }
    }
    if (!firstError.empty()) return Error{firstError};
    return ok();
}

}  // namespace fp
