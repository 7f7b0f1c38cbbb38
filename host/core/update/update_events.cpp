/*
 * Builds the JSON payloads of the update's progress, completion and failure events and passes them
 * to the host's event callback through one shared helper, which drops the event when the host has
 * no callback.
 */
#include "core/update/update_events.h"

namespace fp {

namespace {

void emitEvent(const UpdateHost& host, const std::string& name,
               const nlohmann::ordered_json& payload) {
    if (host.emitEvent) host.emitEvent(name, payload);
}

}  // namespace

void emitUpdateProgress(const UpdateHost& host, const std::string& phase, int percentage,
                        const std::string& message) {
    // ordered_json keeps insertion order, so the order of these assignments is the payload's key
    // order.
    nlohmann::ordered_json payload;
    payload["phase"] = phase;
    payload["percentage"] = percentage;
    payload["message"] = message;
    emitEvent(host, "app:update:progress", payload);
}

void emitUpdateCompleted(const UpdateHost& host, const std::string& message) {
    emitEvent(host, "app:update:completed", nlohmann::ordered_json{{"message", message}});
}

void emitUpdateFailed(const UpdateHost& host, const std::string& message) {
    emitEvent(host, "app:update:failed", nlohmann::ordered_json{{"message", message}});
}

}  // namespace fp
