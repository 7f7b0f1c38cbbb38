#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/common/result.h"

namespace fp::ledger {

// A value bound to a statement's placeholder: null, a whole number or a text.
using SqlValue = std::variant<std::monostate, std::int64_t, std::string>;
// One row of a result, each column as text (null as nothing).
using SqlRow = std::vector<std::optional<std::string>>;
using SqlRows = std::vector<SqlRow>;

// Why a statement failed, as far as the ledger cares: a damaged file is set aside, a server
// that does not answer is tried again later, anything else is reported.
enum class SqlFailure { None, Damaged, Unavailable, Other };

struct SqlError {
    SqlFailure kind = SqlFailure::Other;
    std::string text;
};

// One open database connection. Statements carry "?" placeholders and every value is bound,
// never spliced into the text. Not thread-safe: its owner serialises use.
class SqlConnection {
  public:
    virtual ~SqlConnection() = default;
    // Runs one statement; its rows (none for a statement that returns none).
    virtual Result<SqlRows> run(const std::string& sql, const std::vector<SqlValue>& values) = 0;
    // The kind of the last failure of run().
    virtual SqlError lastError() const = 0;
};

}  // namespace fp::ledger
