#pragma once

#include <QtGlobal>

namespace fp::engine {

// The file cap: the largest file the engine reads, and the most an archive (an OFD, a ZIP
// bundle with the bundles inside it) may unpack to.
inline constexpr qint64 kMaxFileBytes = 200LL * 1024 * 1024;

}  // namespace fp::engine
