#pragma once

#include <string>
#include <utility>
#include <variant>

namespace fp {

// An operation's failure: the text the program shows (see each operation for its texts).
struct Error {
    std::string text;
};

// Errors are values in the core: an operation returns either its value or an Error.
template <typename T>
class Result {
  public:
    Result(T value) : data_(std::move(value)) {}      // NOLINT(google-explicit-constructor)
    Result(Error error) : data_(std::move(error)) {}  // NOLINT(google-explicit-constructor)

    bool ok() const { return std::holds_alternative<T>(data_); }
    explicit operator bool() const { return ok(); }

    const T& value() const& { return std::get<T>(data_); }
    T& value() & { return std::get<T>(data_); }
    T&& value() && { return std::get<T>(std::move(data_)); }
    const std::string& error() const { return std::get<Error>(data_).text; }

  private:
    std::variant<T, Error> data_;
};

// Success without a value.
struct Done {};
using Status = Result<Done>;
inline Status ok() {
    return Done{};
}

// "prefix: cause", the one way the host adds context to a cause's own text.
inline Error wrapError(const std::string& prefix, const std::string& cause) {
    return Error{prefix + ": " + cause};
}

}  // namespace fp
