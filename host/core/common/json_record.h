#pragma once

#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/common/result.h"

namespace fp {

// One field of a record filled from a JSON object.
struct JsonField {
    const char* key;
    std::variant<std::string*, bool*> target;
};

// Decodes text as one JSON value into a record's fields, with the rules of the program's JSON
// files and service answers: object members are matched to keys exactly, else without regard to
// ASCII case; a later member wins over an earlier one for the same field; unknown members are
// ignored; null leaves a field as it is, and so does a top-level null. Malformed JSON, a
// top-level value that is not an object, or a member of the wrong type fails with the decoder's
// description (fields decoded before the failure stay filled; callers discard them).
Status decodeJsonRecord(std::string_view text, const std::vector<JsonField>& fields);

}  // namespace fp
