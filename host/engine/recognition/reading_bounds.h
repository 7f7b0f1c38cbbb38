#pragma once

#include <string>

#include "engine/recognition/invoice_reading.h"

namespace fp::engine {

// The most characters a name (seller, buyer) keeps; real names are well under a hundred.
inline constexpr int kMaxNameCharacters = 200;

// `text` (UTF-8) cut to at most `maxCharacters` characters, the last of them "…" when it was
// cut. Never splits a character.
std::string cutText(const std::string& text, int maxCharacters);

// Cuts every text of the reading that came from the file to what its field can hold (names to
// kMaxNameCharacters, numbers and codes to their format's length, console lines to a line),
// before the page, the workbook or the summary sheet ever see it: a file may state a name of
// millions of characters.
void boundReadingTexts(InvoiceReading& reading);

}  // namespace fp::engine
