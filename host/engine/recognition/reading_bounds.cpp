#include "engine/recognition/reading_bounds.h"

#include <QString>

namespace fp::engine {

namespace {

// Lengths of the fields' formats: invoice code 12, number 20 (fully digital), check code 20,
// tax id 20, a date with its time 19; texts of our own making and the QR text have room.
constexpr int kMaxCodeCharacters = 12;
constexpr int kMaxNumberCharacters = 20;
constexpr int kMaxDateCharacters = 19;
constexpr int kMaxTypeCharacters = 4;
constexpr int kMaxQrCharacters = 1'000;
constexpr int kMaxLineCharacters = 500;
constexpr std::size_t kMaxNotes = 100;

}  // namespace

std::string cutText(const std::string& text, int maxCharacters) {
    // Bytes bound characters from above: most texts are short and need no decoding.
    if (text.size() <= static_cast<std::size_t>(maxCharacters)) return text;
    const QString decoded = QString::fromStdString(text);
    const QList<uint> characters = decoded.toUcs4();
    if (characters.size() <= maxCharacters) return text;
    QString cut = QString::fromUcs4(reinterpret_cast<const char32_t*>(characters.constData()),
                                    maxCharacters - 1);
    cut += QChar(0x2026);
    return cut.toStdString();
}

void boundReadingTexts(InvoiceReading& reading) {
    InvoiceFields& f = reading.fields;
    f.type = cutText(f.type, kMaxTypeCharacters);
    f.code = cutText(f.code, kMaxCodeCharacters);
    f.number = cutText(f.number, kMaxNumberCharacters);
    f.date = cutText(f.date, kMaxDateCharacters);
    f.checkCode = cutText(f.checkCode, kMaxNumberCharacters);
    f.qrText = cutText(f.qrText, kMaxQrCharacters);
    for (InvoiceParty* party : {&reading.parties.seller, &reading.parties.buyer}) {
        party->name = cutText(party->name, kMaxNameCharacters);
        party->taxId = cutText(party->taxId, kMaxNumberCharacters);
    }
    reading.recognitionError = cutText(reading.recognitionError, kMaxLineCharacters);
    reading.consoleDetail = cutText(reading.consoleDetail, kMaxQrCharacters);
    if (reading.notes.size() > kMaxNotes) {
        const std::size_t more = reading.notes.size() - kMaxNotes + 1;
        reading.notes.resize(kMaxNotes - 1);
        reading.notes.push_back("另有" + std::to_string(more) + "条提示未列出");
    }
    for (std::string& note : reading.notes) note = cutText(note, kMaxLineCharacters);
    f.buyerName = cutText(f.buyerName, kMaxNameCharacters);
    reading.journey = cutText(reading.journey, kMaxLineCharacters);
    reading.originalNumber = cutText(reading.originalNumber, kMaxNumberCharacters);
    // Statements of a data file: an OFD states a field once or twice, not hundreds of times.
    if (reading.statements.size() > kMaxNotes) reading.statements.resize(kMaxNotes);
    for (auto& statement : reading.statements) {
        statement.source = cutText(statement.source, kMaxLineCharacters);
        statement.value = cutText(statement.value, kMaxLineCharacters);
    }
}

}  // namespace fp::engine
