/*
 * Turns standard input into commands for a handler and writes its answers to standard output, one
 * JSON text per line. A socket notifier triggers reading from the Qt event loop, and input
 * collects in a buffer until a newline completes a command. A parse error or an exception from the
 * handler becomes an error answer, so the channel keeps running.
 */
#include "control_channel.h"

#include <unistd.h>

#include <QSocketNotifier>
#include <cstdio>
#include <exception>

namespace e2e {

ControlChannel::ControlChannel(Handler handler) : handler_(std::move(handler)) {
    notifier_ = new QSocketNotifier(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(notifier_, &QSocketNotifier::activated, [this] { readInput(); });
}

ControlChannel::~ControlChannel() {
    delete notifier_;
}

void ControlChannel::send(const Json& message) {
    const std::string line = message.dump() + "\n";
    // Held across write and flush so that lines sent from different threads cannot mix.
    std::lock_guard<std::mutex> lock(outMu_);
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
}

void ControlChannel::readInput() {
    char buffer[65536];
    // One read may end mid-line or hold several lines; an unfinished tail waits in pending_ for
    // the next call.
    const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
    if (n <= 0) {
        // The harness closed its end: no more commands, the program goes on as it is.
        notifier_->setEnabled(false);
        return;
    }
    pending_.append(buffer, static_cast<int>(n));
    int end;
    while ((end = pending_.indexOf('\n')) >= 0) {
        const QByteArray line = pending_.left(end).trimmed();
        pending_.remove(0, end + 1);
        if (line.isEmpty()) continue;
        Json command;
        try {
            command = Json::parse(line.toStdString());
        } catch (const std::exception& e) {
            send({{"ok", false}, {"error", std::string("bad command: ") + e.what()}});
            continue;
        }
        Json answer;
        try {
            answer = handler_(command);
        } catch (const std::exception& e) {
            answer = {{"ok", false}, {"error", e.what()}};
        }
        // Echoes the id, on handler errors too, so the sender can match answers to commands.
        if (command.contains("id")) answer["id"] = command["id"];
        send(answer);
    }
}

}  // namespace e2e
