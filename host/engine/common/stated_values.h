#pragma once

#include <QString>
#include <optional>
#include <string>

// Values as invoice data files write them (the tax platform's XML, an OFD's embedded data).
namespace fp::engine {

// A plain decimal ("4449.00", "-12.5"); none for anything else.
std::optional<double> statedAmount(const QString& text);

// "2024-05-28 10:20:30", "2024-05-28T10:20:30", "20240528" and "2024年05月28日" as yyyy-mm-dd;
// anything else as it stands.
std::string statedDate(const QString& text);

}  // namespace fp::engine
