#pragma once

#include <string>

#include "core/update/update_host.h"

namespace fp {

// The three update events and their payloads, keys in the order the page expects.
void emitUpdateProgress(const UpdateHost& host, const std::string& phase, int percentage,
                        const std::string& message);
void emitUpdateCompleted(const UpdateHost& host, const std::string& message);
void emitUpdateFailed(const UpdateHost& host, const std::string& message);

}  // namespace fp
