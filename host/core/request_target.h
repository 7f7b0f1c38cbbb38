#pragma once

#include <string_view>

namespace fp {

// Whether text can be sent as an HTTP request target: an absolute URI (a scheme followed by
// ":") or an absolute path beginning with "/", with well-formed percent escapes, a well-formed
// host and port, and no control characters. The scheme is not restricted here; a fragment is
// not split off (it is part of the path or query).
bool isHttpRequestTarget(std::string_view text);

}  // namespace fp
