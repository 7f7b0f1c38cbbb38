#pragma once

#include <qpdf/Constants.h>

namespace fp::engine {

// Annotations that never show, and so are never folded into the page content: hidden ones and
// those not for the screen. The invisible flag is not among them: it concerns only annotation
// types a reader does not know, and seals come as stamps and widgets, which every reader knows
// and PDFium draws whatever that flag says.
inline constexpr int kUnshownAnnotationFlags = an_hidden | an_no_view;

}  // namespace fp::engine
