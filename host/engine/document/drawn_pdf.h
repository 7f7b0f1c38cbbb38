#pragma once

#include <QByteArray>
#include <map>
#include <string>
#include <vector>

namespace fp::engine {

// A file drawn once into a PDF that stands for it from then on.
struct DrawnAsPdf {
    QByteArray pdf;
    std::vector<std::string> notes;  // what could not be drawn, for the console
    // Invoice fields the file states beside its drawing (name → value), to check the code's.
    std::map<std::string, std::string> statedFields;
};

}  // namespace fp::engine
