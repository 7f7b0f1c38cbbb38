#include "engine/stated_fields.h"

namespace fp::engine {

namespace {

bool endsWith(const std::string& text, const std::string& end) {
    return text.size() >= end.size() &&
           text.compare(text.size() - end.size(), end.size(), end) == 0;
}

}  // namespace

void checkStatedFields(const std::map<std::string, std::string>& stated, InvoiceReading& reading) {
    if (!reading.recognized) return;
    const std::pair<std::string, const std::string*> fields[] = {
        {"发票号码", &reading.fields.number},
        {"发票代码", &reading.fields.code},
    };
    for (const auto& [source, value] : stated) {
        for (const auto& [name, read] : fields) {
            if (!endsWith(source, name) || value.empty() || read->empty()) continue;
            if (value != *read) {
                reading.notes.push_back("OFD文件所载" + source + " " + value + " 与二维码 " +
                                        *read + " 不一致，以二维码为准");
            }
        }
    }
}

}  // namespace fp::engine
