// The JSON record decoder with the field sets it is used with: the update check's answer, the
// local state file and the service's error envelope. A record that decodes must survive the
// steps that follow in the program: trimming and serialising it for the page, and writing the
// state file.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/common/json_record.h"
#include "core/common/types.h"
#include "core/service/app_operations.h"
#include "core/service/service_client.h"
#include "core/state/auth_state.h"

namespace {

void require(bool condition) {
    if (!condition) std::abort();
}

void updateAnswer(std::string_view text) {
    fp::UpdateCheckResult r;
    const fp::Status decoded = fp::decodeUpdateCheckResult(text, r);
    if (!decoded) {
        require(!decoded.error().empty());
        return;
    }
    // What the bridge sends to the page; throws on text that is not UTF-8.
    (void)fp::toJson(r).dump();
}

void localState(std::string_view text) {
    fp::AuthState state;
    const fp::Status decoded = fp::decodeAuthState(text, state);
    if (!decoded) {
        require(!decoded.error().empty());
        return;
    }
    // A state that was read can always be written back.
    require(fp::encodeAuthState(state).ok());
}

void errorEnvelope(std::string_view text) {
    std::string error;
    std::string message;
    (void)fp::decodeJsonRecord(text, {{"error", &error}, {"message", &message}});
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    updateAnswer(text);
    localState(text);
    errorEnvelope(text);
    return 0;
}
