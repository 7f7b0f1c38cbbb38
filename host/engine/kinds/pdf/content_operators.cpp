#include "engine/kinds/pdf/content_operators.h"

#include <charconv>

namespace fp::engine {

namespace {

bool isSpace(char c) {
    return c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '\f' || c == '\0';
}

bool isDelimiter(char c) {
    return c == '(' || c == ')' || c == '<' || c == '>' || c == '[' || c == ']' || c == '{' ||
           c == '}' || c == '/' || c == '%';
}

bool isRegular(char c) {
    return !isSpace(c) && !isDelimiter(c);
}

class Reader {
  public:
    explicit Reader(std::string_view content) : s_(content) {}

    bool walk(const ContentVisit& visit) {
        std::vector<ContentOperand> operands;
        operands.reserve(kMaxOperands);
        const auto push = [&operands](ContentOperand operand) {
            if (operands.size() == kMaxOperands) operands.erase(operands.begin());
            operands.push_back(operand);
        };
        while (skipSpace()) {
            const char c = s_[at_];
            if (c == '/') {
                const size_t start = ++at_;
                while (at_ < s_.size() && isRegular(s_[at_])) ++at_;
                push({ContentOperand::Kind::Name, 0, s_.substr(start, at_ - start)});
            } else if (c == '(') {
                if (!skipString()) return false;
                push({});
            } else if (c == '<') {
                if (at_ + 1 < s_.size() && s_[at_ + 1] == '<') {
                    if (!skipDictionary()) return false;
                } else {
                    const size_t end = s_.find('>', at_);
                    if (end == std::string_view::npos) return false;
                    at_ = end + 1;
                }
                push({});
            } else if (c == '[' || c == ']' || c == '{' || c == '}' || c == '>' || c == ')') {
                // Array brackets: their items stand as operands on their own; a stray closer
                // is skipped, as readers do.
                ++at_;
            } else {
                const size_t start = at_;
                while (at_ < s_.size() && isRegular(s_[at_])) ++at_;
                const std::string_view word = s_.substr(start, at_ - start);
                if (word.empty()) {
                    ++at_;
                    continue;
                }
                if (double value = 0; number(word, value)) {
                    push({ContentOperand::Kind::Number, value, {}});
                } else if (word == "true" || word == "false" || word == "null") {
                    push({});
                } else {
                    if (word == "BI" && !skipInlineImage()) return false;
                    if (!visit(word, operands)) return false;
                    operands.clear();
                }
            }
        }
        return true;
    }

  private:
    // Skips white space and comments; false at the end.
    bool skipSpace() {
        while (at_ < s_.size()) {
            if (isSpace(s_[at_])) {
                ++at_;
            } else if (s_[at_] == '%') {
                while (at_ < s_.size() && s_[at_] != '\n' && s_[at_] != '\r') ++at_;
            } else {
                return true;
            }
        }
        return false;
    }

    static bool number(std::string_view word, double& value) {
        const char first = word.front();
        if (!(first == '+' || first == '-' || first == '.' || (first >= '0' && first <= '9'))) {
            return false;
        }
        if (first == '+') word.remove_prefix(1);
        if (word.empty()) return false;
        const auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), value);
        return error == std::errc() && end == word.data() + word.size();
    }

    // A literal string, nested parentheses and escapes included.
    bool skipString() {
        int depth = 0;
        while (at_ < s_.size()) {
            const char c = s_[at_++];
            if (c == '\\') {
                ++at_;
            } else if (c == '(') {
                ++depth;
            } else if (c == ')' && --depth == 0) {
                return true;
            }
        }
        return false;
    }

    // A dictionary, with what it holds (strings may hold brackets).
    bool skipDictionary() {
        int depth = 0;
        while (at_ < s_.size()) {
            const char c = s_[at_];
            if (c == '(') {
                if (!skipString()) return false;
                continue;
            }
            if (c == '<' && at_ + 1 < s_.size() && s_[at_ + 1] == '<') {
                ++depth;
                at_ += 2;
            } else if (c == '>' && at_ + 1 < s_.size() && s_[at_ + 1] == '>') {
                at_ += 2;
                if (--depth == 0) return true;
            } else {
                ++at_;
            }
        }
        return false;
    }

    // From after BI: its dictionary up to ID, one white-space byte, then the data up to an EI
    // that stands as a word of its own.
    bool skipInlineImage() {
        while (skipSpace()) {
            const char c = s_[at_];
            if (c == '(') {
                if (!skipString()) return false;
                continue;
            }
            const size_t start = at_;
            while (at_ < s_.size() && isRegular(s_[at_])) ++at_;
            if (at_ == start) {
                ++at_;
                continue;
            }
            if (s_.substr(start, at_ - start) != "ID") continue;
            ++at_;
            for (; at_ + 1 < s_.size(); ++at_) {
                if (s_[at_] == 'E' && s_[at_ + 1] == 'I' && at_ > 0 && isSpace(s_[at_ - 1]) &&
                    (at_ + 2 == s_.size() || !isRegular(s_[at_ + 2]))) {
                    at_ += 2;
                    return true;
                }
            }
            return false;
        }
        return false;
    }

    std::string_view s_;
    size_t at_ = 0;
};

}  // namespace

bool walkContent(std::string_view content, const ContentVisit& visit) {
    return Reader(content).walk(visit);
}

}  // namespace fp::engine
