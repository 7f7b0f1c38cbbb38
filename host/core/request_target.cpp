#include "core/request_target.h"

namespace fp {

namespace {

bool isAlpha(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool isDigit(char c) {
    return c >= '0' && c <= '9';
}
bool isHex(char c) {
    return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
int hexValue(char c) {
    if (isDigit(c)) return c - '0';
    return (c | 0x20) - 'a' + 10;
}

// Every "%" starts two hexadecimal digits.
bool wellFormedEscapes(std::string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') continue;
        if (i + 2 >= text.size()) return false;
        if (!isHex(text[i + 1]) || !isHex(text[i + 2])) return false;
        i += 2;
    }
    return true;
}

// Characters a host may hold unescaped: letters, digits, the unreserved marks and the
// sub-delimiters (":" and brackets for ports and IPv6 literals). Bytes above 0x7F (IDN) pass.
bool allowedInHost(char c) {
    if (static_cast<unsigned char>(c) >= 0x80) return true;
    if (isAlpha(c) || isDigit(c)) return true;
    return std::string_view("-._~!$&'()*+,;=:[]<>\"").find(c) != std::string_view::npos;
}

bool wellFormedHostText(std::string_view host) {
    for (std::size_t i = 0; i < host.size(); ++i) {
        const char c = host[i];
        if (c == '%') {
            if (i + 2 >= host.size() || !isHex(host[i + 1]) || !isHex(host[i + 2])) return false;
            // An escaped ASCII byte in a host is only allowed as "%25" (the zone separator).
            if (hexValue(host[i + 1]) < 8 && host.substr(i, 3) != "%25") return false;
            i += 2;
            continue;
        }
        if (!allowedInHost(c)) return false;
    }
    return true;
}

// ":" followed by decimal digits, or nothing.
bool validOptionalPort(std::string_view port) {
    if (port.empty()) return true;
    if (port[0] != ':') return false;
    for (char c : port.substr(1)) {
        if (!isDigit(c)) return false;
    }
    return true;
}

bool wellFormedHost(std::string_view host) {
    if (!host.empty() && host[0] == '[') {
        const std::size_t close = host.rfind(']');
        if (close == std::string_view::npos) return false;
        if (!validOptionalPort(host.substr(close + 1))) return false;
    } else {
        const std::size_t colon = host.rfind(':');
        if (colon != std::string_view::npos && !validOptionalPort(host.substr(colon))) {
            return false;
        }
    }
    return wellFormedHostText(host);
}

bool wellFormedUserinfo(std::string_view userinfo) {
    for (char c : userinfo) {
        if (static_cast<unsigned char>(c) >= 0x80 || isAlpha(c) || isDigit(c)) continue;
        if (std::string_view("-._:~!$&'()*+,;=%@").find(c) == std::string_view::npos) {
            return false;
        }
    }
    return wellFormedEscapes(userinfo);
}

bool wellFormedAuthority(std::string_view authority) {
    const std::size_t at = authority.rfind('@');
    if (at == std::string_view::npos) return wellFormedHost(authority);
    return wellFormedUserinfo(authority.substr(0, at)) && wellFormedHost(authority.substr(at + 1));
}

}  // namespace

bool isHttpRequestTarget(std::string_view text) {
    if (text.empty()) return false;
    for (char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F) return false;
    }

    // A scheme: a letter, then letters, digits, "+", "-" or ".", up to the first ":". Text
    // that does not start that way has no scheme and must be a path.
    std::string_view scheme;
    std::string_view rest = text;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (isAlpha(c)) continue;
        if (isDigit(c) || c == '+' || c == '-' || c == '.') {
            if (i == 0) break;
            continue;
        }
        if (c == ':') {
            if (i == 0) return false;
            scheme = text.substr(0, i);
            rest = text.substr(i + 1);
        }
        break;
    }

    // The query is sent as it is.
    const std::size_t question = rest.find('?');
    if (question != std::string_view::npos) rest = rest.substr(0, question);

    if (rest.empty() || rest[0] != '/') {
        // "scheme:opaque" is a request target of its own kind; without a scheme a path must
        // be absolute.
        return !scheme.empty();
    }
    if (!scheme.empty() && rest.substr(0, 2) == "//") {
        rest = rest.substr(2);
        const std::size_t slash = rest.find('/');
        const std::string_view authority = rest.substr(0, slash);
        if (!wellFormedAuthority(authority)) return false;
        rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash);
    }
    return wellFormedEscapes(rest);
}

}  // namespace fp
