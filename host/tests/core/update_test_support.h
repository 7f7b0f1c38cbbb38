#pragma once

// Shared pieces of the update installation tests: packages on the vendor stand-in, a recorder of
// the events sent to the page, a launcher that only records, and small file helpers.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <QTemporaryDir>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/common/result.h"
#include "core/common/types.h"
#include "core/service/service_client.h"
#include "core/update/installer_launcher.h"
#include "core/update/update_host.h"
#include "vendor_service.h"

extern char** environ;

namespace fp::updatetest {

using namespace std::chrono_literals;

// Long enough for a slow machine, short enough that a broken test ends.
inline constexpr auto kPatience = 60s;

// The stand-in's answer carrying bytes as an update package.
inline vendor::Answer packageAnswer(std::string bytes) {
    vendor::Answer answer;
    answer.body = std::move(bytes);
    answer.contentType = "application/octet-stream";
    return answer;
}

// The stand-in offering bytes under /packages/<name>; returns their URL.
inline std::string offerPackage(vendor::VendorService& service, const std::string& name,
                                std::string bytes) {
    vendor::Offer offer;
    offer.packageName = name;
    offer.package = std::move(bytes);
    return service.offerPackage(offer);
}

// A listening TCP port on 127.0.0.1 that never answers: connected() tells whether any client
// reached it (a connection waits in the backlog until accepted here), which the stand-in cannot
// tell for a client that never sends a request.
class WatchedPort {
  public:
    WatchedPort() {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (fd_ >= 0 && ::bind(fd_, reinterpret_cast<sockaddr*>(&address), length) == 0 &&
            ::listen(fd_, 8) == 0 &&
            ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
            port_ = ntohs(address.sin_port);
        }
    }
    ~WatchedPort() {
        if (fd_ >= 0) ::close(fd_);
    }
    WatchedPort(const WatchedPort&) = delete;
    WatchedPort& operator=(const WatchedPort&) = delete;

    int port() const { return port_; }
    bool connected() {
        const int client = ::accept(fd_, nullptr, nullptr);
        if (client < 0) return false;
        ::close(client);
        return true;
    }

  private:
    int fd_ = -1;
    int port_ = 0;
};

struct RecordedEvent {
    std::string name;
    nlohmann::ordered_json payload;

    bool isProgress() const { return name == "app:update:progress"; }
    int percentage() const { return payload.value("percentage", -1); }
    std::string phase() const { return payload.value("phase", ""); }
    std::string message() const { return payload.value("message", ""); }
};

// Events sent to the page and the quit request, recorded from any thread.
class EventRecorder {
  public:
    void add(const std::string& name, const nlohmann::ordered_json& payload) {
        {
            std::lock_guard<std::mutex> lock(mu_);
            events_.push_back({name, payload});
            cv_.notify_all();
        }
        if (onEvent_) onEvent_();
    }
    // Notifies under the lock: a test that sees the quit may destroy the recorder at once,
    // while the countdown's thread is still returning from here.
    void quit() {
        std::lock_guard<std::mutex> lock(mu_);
        ++quits_;
        eventsAtQuit_ = events_.size();
        cv_.notify_all();
    }
    void clear() {
        std::lock_guard<std::mutex> lock(mu_);
        events_.clear();
        quits_ = 0;
        eventsAtQuit_ = 0;
    }
    // Called after each event (outside the lock), e.g. to stop the program at a known event.
    void setOnEvent(std::function<void()> onEvent) { onEvent_ = std::move(onEvent); }

    std::vector<RecordedEvent> events() const {
        std::lock_guard<std::mutex> lock(mu_);
        return events_;
    }
    int quits() const {
        std::lock_guard<std::mutex> lock(mu_);
        return quits_;
    }
    std::size_t eventsAtQuit() const {
        std::lock_guard<std::mutex> lock(mu_);
        return eventsAtQuit_;
    }
    bool waitForQuit() {
        std::unique_lock<std::mutex> lock(mu_);
        return cv_.wait_for(lock, kPatience, [&] { return quits_ > 0; });
    }
    bool anyProgressAtLeast(int percentage) const {
        std::lock_guard<std::mutex> lock(mu_);
        for (const RecordedEvent& event : events_) {
            if (event.isProgress() && event.percentage() >= percentage) return true;
        }
        return false;
    }

  private:
    mutable std::mutex mu_;
    std::condition_variable cv_;
    std::vector<RecordedEvent> events_;
    int quits_ = 0;
    std::size_t eventsAtQuit_ = 0;
    std::function<void()> onEvent_;
};

// Records what it was asked to launch; fails with `failure` when set.
class RecordingLauncher : public InstallerLauncher {
  public:
    Status launch(const InstallerScriptValues& values) override {
        std::lock_guard<std::mutex> lock(mu_);
        launched.push_back(values);
        if (failure) return Error{*failure};
        return ok();
    }
    std::vector<InstallerScriptValues> calls() const {
        std::lock_guard<std::mutex> lock(mu_);
        return launched;
    }

    std::optional<std::string> failure;

  private:
    mutable std::mutex mu_;
    std::vector<InstallerScriptValues> launched;
};

inline UpdateHost recordingHost(EventRecorder& recorder,
                                std::shared_ptr<InstallerLauncher> launcher,
                                std::string executable = "/opt/invoice/app",
                                std::int64_t pid = 4242) {
    UpdateHost host;
    host.emitEvent = [&recorder](const std::string& name, const nlohmann::ordered_json& payload) {
        recorder.add(name, payload);
    };
    host.quit = [&recorder] { recorder.quit(); };
    host.executablePath = [executable]() -> Result<std::string> { return executable; };
    host.processId = [pid] { return pid; };
    host.launcher = std::move(launcher);
    return host;
}

inline std::unique_ptr<ServiceClient> clientOffering(const std::string& url,
                                                     const std::string& sha256) {
    auto client = std::make_unique<ServiceClient>(
        ClientConfig{"fp", "http://127.0.0.1:9", "tovrel_auth", "26.6.1"}, HttpClient{});
    UpdateCheckResult offer;
    offer.HasUpdate = true;
    offer.LatestVersion = "99.0.0";
    offer.DownloadURL = url;
    offer.SHA256 = sha256;
    client->rememberOffer(offer);
    return client;
}

// The update folders ("tovrel-auth-update-*") inside root.
inline QStringList updateFolders(const QString& root) {
    return QDir(root).entryList({"tovrel-auth-update-*"},
                                QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
}

inline std::optional<std::string> readWholeFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    return file.readAll().toStdString();
}

inline bool writeWholeFile(const QString& path, const std::string& bytes,
                           QFile::Permissions permissions = QFile::ReadOwner | QFile::WriteOwner) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
    const bool written = file.write(bytes.data(), static_cast<qint64>(bytes.size())) ==
                         static_cast<qint64>(bytes.size());
    file.close();
    return written && QFile::setPermissions(path, permissions);
}

inline bool startsWith(const std::string& text, const std::string& prefix) {
    return text.rfind(prefix, 0) == 0;
}

// Waits until path is a non-empty file (or kPatience has passed).
inline bool waitForFile(const QString& path) {
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    while (std::chrono::steady_clock::now() < deadline) {
        const QFileInfo info(path);
        if (info.isFile() && info.size() > 0) return true;
        std::this_thread::sleep_for(20ms);
    }
    return false;
}

// Starts program with arguments (argv[0] is the program) without waiting; 0 on failure.
inline pid_t spawnProcess(const std::string& program, std::vector<std::string> arguments = {}) {
    std::string name = program;
    std::vector<char*> argv{name.data()};
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ) != 0) return 0;
    return pid;
}

// Runs program with arguments and waits for it: its exit status, -1 when it did not exit.
inline int runAndWait(const std::string& program, std::vector<std::string> arguments = {}) {
    const pid_t pid = spawnProcess(program, std::move(arguments));
    if (pid == 0) return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace fp::updatetest
