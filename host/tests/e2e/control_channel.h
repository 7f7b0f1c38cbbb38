#pragma once

#include <QByteArray>
#include <functional>
#include <mutex>
#include <nlohmann/json.hpp>

class QSocketNotifier;

namespace e2e {

// The harness's line protocol: one JSON object per line on standard input (commands) and on
// standard output (answers and events). Commands are handled on the window thread; send() may be
// called from any thread.
class ControlChannel {
  public:
    using Json = nlohmann::ordered_json;
    using Handler = std::function<Json(const Json& command)>;

    explicit ControlChannel(Handler handler);
    ~ControlChannel();

    void send(const Json& message);

  private:
    void readInput();

    Handler handler_;
    QSocketNotifier* notifier_ = nullptr;
    QByteArray pending_;
    std::mutex outMu_;
};

}  // namespace e2e
