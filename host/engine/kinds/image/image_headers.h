#pragma once

#include <QByteArray>
#include <optional>
#include <string>

// Readers of the headers of JPEG and PNG files, just enough to tell whether the file's own
// compressed data can go into a PDF unchanged. They read untrusted bytes: anything they do not
// understand, damaged or not, is "none".
namespace fp::engine {

struct JpegShape {
    int width = 0;
    int height = 0;
    int components = 0;
    bool adobe = false;
};

// The frame of an 8-bit Huffman-coded JPEG whose colours a PDF reader takes as the file means
// them; none for anything else (12-bit, lossless, arithmetic, hierarchical, RGB without the
// Adobe marker, CMYK without it, damaged segments), which then goes in losslessly.
std::optional<JpegShape> describeJpeg(const QByteArray& bytes);

struct PngShape {
    int width = 0;
    int height = 0;
    int colors = 0;
    std::string idat;
};

// An opaque 8-bit grey or RGB PNG without interlacing: its compressed image data is a PDF
// Flate stream with the PNG predictors, taken over as it is.
std::optional<PngShape> describePlainPng(const QByteArray& bytes);

}  // namespace fp::engine
