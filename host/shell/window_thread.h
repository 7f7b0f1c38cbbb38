#pragma once

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>
#include <optional>
#include <type_traits>

namespace fp::shell {

// Runs work on the window (GUI) thread and waits for its result; runs it directly when already
// there. Must not be called from the window thread's own blocking waits.
template <typename F>
auto onWindowThread(F&& work) -> std::invoke_result_t<F> {
    using R = std::invoke_result_t<F>;
    QCoreApplication* app = QCoreApplication::instance();
    if (QThread::currentThread() == app->thread()) return work();
    if constexpr (std::is_void_v<R>) {
        QMetaObject::invokeMethod(
            app, [&]() { work(); }, Qt::BlockingQueuedConnection);
    } else {
        std::optional<R> result;
        QMetaObject::invokeMethod(
            app, [&]() { result.emplace(work()); }, Qt::BlockingQueuedConnection);
        return std::move(*result);
    }
}

}  // namespace fp::shell
