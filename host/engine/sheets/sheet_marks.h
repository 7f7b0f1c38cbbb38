#pragma once

#include <QTransform>
#include <string>

#include "engine/sheets/sheet_geometry.h"

// What a sheet shows besides its pages, as content-stream operators: the lines between cells
// and the invoices' numbers. All of it vector, so preview, print and PDF show it alike.
namespace fp::engine {

// The resource name the numbers' font goes under (Helvetica, which every reader has).
inline constexpr char kNumberFontName[] = "/FpNum";

// The frame's lines: the solid #d0d5dd dividers, or dashed grey cut lines, each with a small
// scissors mark where it starts (the left or top edge of the sheet). `toPoints` maps sheet
// pixels onto the page.
std::string lineContent(const SheetFrame& frame, const QTransform& toPoints);

// `label` ("3", "3-1") in small grey figures just above the top-left corner of `cell`, in the
// margin or gap beside the invoice, clear of a cut line through the gap's middle; inside the
// corner where the frame leaves no room.
std::string numberContent(const std::string& label, const SheetRect& cell, const SheetFrame& frame,
                          const QTransform& toPoints);

}  // namespace fp::engine
