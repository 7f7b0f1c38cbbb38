/*
 * Keeps the device identifier and the lastSeenPublishedAt text in a JSON file in the program
 * folder. Loading creates and saves an identifier when there is none, so the next load finds the
 * same one; updateAuthState reads the file again, applies a change and writes it back. The load,
 * save and update functions each hold one process-wide mutex from reading to writing, while the
 * helpers take no lock themselves.
 */
#include "core/state/auth_state.h"

#include <QDir>
#include <QRandomGenerator>
#include <array>
#include <cstring>
#include <mutex>
#include <nlohmann/json.hpp>

#include "core/common/json_record.h"
#include "core/common/text.h"
#include "core/files/local_files.h"

namespace fp {
namespace {

const char kAuthStateFile[] = "auth_state.json";

std::mutex& authStateMutex() {
    static std::mutex mu;
    return mu;
}

// The file's content: a state, or a reason why none could be had. missing: the file does not
// exist, or holds only white space.
struct Stored {
    AuthState state;
    bool missing = false;
};

Result<Stored> readStored(const std::string& path) {
    bool notFound = false;
    auto content = readWholeFile(path, &notFound);
    if (!content) {
        if (notFound) return Stored{AuthState{}, true};
        return wrapError("读取授权文件失败", content.error());
    }
    Stored stored;
    // A blank file counts as missing, not as broken JSON, so loading fills it instead of failing.
    if (trimSpace(content.value()).empty()) {
        stored.missing = true;
        return stored;
    }
    auto decoded = decodeAuthState(content.value(), stored.state);
    if (!decoded) return wrapError("解析授权文件失败", decoded.error());
    return stored;
}

// The caller holds authStateMutex. Encoding comes before writing, so a state that cannot be
// serialised leaves the file as it was.
Status saveLocked(const std::string& configDir, const AuthState& state) {
    auto path = authStatePath(configDir);
    if (!path) return Error{path.error()};
    auto bytes = encodeAuthState(state);
    if (!bytes) return Error{bytes.error()};
    return writeFileAtomically(path.value(), bytes.value());
}

}  // namespace

std::string randomDeviceID() {
    std::array<quint32, 4> words{};
    QRandomGenerator::system()->fillRange(words.data(), static_cast<qsizetype>(words.size()));
    unsigned char bytes[16];
    std::memcpy(bytes, words.data(), sizeof bytes);
    static const char kDigits[] = "0123456789abcdef";
    std::string id = "device-";
    // Two digits a byte, high half first: 0xA7 gives "a7". The 16 bytes make 32 digits, 39
    // characters with the prefix.
    for (unsigned char b : bytes) {
        id += kDigits[b >> 4];
        id += kDigits[b & 0x0F];
    }
    return id;
}

Result<std::string> authStatePath(const std::string& configDir) {
    auto folder = ensureProgramFolder(configDir, "创建授权目录失败");
    if (!folder) return Error{folder.error()};
    return QDir(QString::fromStdString(folder.value()))
        .filePath(QString::fromLatin1(kAuthStateFile))
        .toStdString();
}

Status decodeAuthState(std::string_view text, AuthState& state) {
    return decodeJsonRecord(
        text, {{"deviceId", &state.DeviceID}, {"lastSeenPublishedAt", &state.LastSeenPublishedAt}});
}

Result<std::string> encodeAuthState(const AuthState& state) {
    const nlohmann::ordered_json object{{"deviceId", state.DeviceID},
                                        {"lastSeenPublishedAt", state.LastSeenPublishedAt}};
    try {
        return object.dump(2);
    } catch (const nlohmann::ordered_json::exception& e) {
        return wrapError("序列化授权状态失败", e.what());
    }
}

Result<AuthState> loadOrCreateAuthState(const std::string& configDir) {
    std::lock_guard<std::mutex> lock(authStateMutex());
    auto path = authStatePath(configDir);
    if (!path) return Error{path.error()};
    auto stored = readStored(path.value());
    if (!stored) return Error{stored.error()};
    AuthState state = stored.value().state;
    // A decoded file with a blank deviceId gets a new one and keeps its lastSeenPublishedAt. A
    // file that could not be read or decoded has already returned an error and is not overwritten
    // here.
    if (stored.value().missing || trimSpace(state.DeviceID).empty()) {
        state.DeviceID = randomDeviceID();
        if (auto saved = saveLocked(configDir, state); !saved) return Error{saved.error()};
    }
    return state;
}

Status saveAuthState(const std::string& configDir, const AuthState& state) {
    std::lock_guard<std::mutex> lock(authStateMutex());
    return saveLocked(configDir, state);
}

Status updateAuthState(const std::string& configDir, const AuthState& loaded,
                       const std::function<void(AuthState&)>& change) {
    std::lock_guard<std::mutex> lock(authStateMutex());
    auto path = authStatePath(configDir);
    if (!path) return Error{path.error()};
    // The file wins over the caller's copy, which may be older than another thread's save. The
    // copy serves when the file is missing, cannot be read or decoded, or has a blank deviceId.
    AuthState state = loaded;
    if (auto stored = readStored(path.value());
        stored && !stored.value().missing && !trimSpace(stored.value().state.DeviceID).empty()) {
        state = stored.value().state;
    }
    // Runs with the mutex held, and that mutex is not recursive: change must not call the load,
    // save or update functions.
    change(state);
    return saveLocked(configDir, state);
}

}  // namespace fp
