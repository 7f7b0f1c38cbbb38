#include "engine/stated_fields.h"

namespace fp::engine {

void checkStatedFields(const std::map<std::string, std::string>& stated, InvoiceReading& reading) {
    if (!reading.recognized) return;
    const std::pair<const char*, const std::string*> fields[] = {
        {"发票号码", &reading.fields.number},
        {"发票代码", &reading.fields.code},
    };
    for (const auto& [name, read] : fields) {
        const auto found = stated.find(name);
        if (found == stated.end() || found->second.empty() || read->empty()) continue;
        if (found->second != *read) {
            reading.notes.push_back(std::string("OFD文件所载") + name + " " + found->second +
                                    " 与二维码 " + *read + " 不一致，以二维码为准");
        }
    }
}

}  // namespace fp::engine
