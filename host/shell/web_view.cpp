#include "shell/web_view.h"

#include <QCloseEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QMimeData>

#include "shell/page_scheme.h"

namespace fp::shell {

bool GuardedPage::acceptNavigationRequest(const QUrl& url, NavigationType, bool) {
    return isPageOrigin(url);
}

void PageOnlyRequests::interceptRequest(QWebEngineUrlRequestInfo& info) {
    const QUrl url = info.requestUrl();
    const QString scheme = url.scheme();
    const bool own =
        isPageOrigin(url) || scheme == QLatin1String("blob") || scheme == QLatin1String("data");
    if (!own) info.block(true);
}

QWebEnginePage* GuardedPage::createWindow(WebWindowType) {
    return nullptr;
}

void GuardedPage::javaScriptConsoleMessage(JavaScriptConsoleMessageLevel, const QString& message,
                                           int line, const QString& source) {
    if (consoleSink) consoleSink(source + ":" + QString::number(line) + ": " + message);
}

void WebView::dropEvent(QDropEvent* event) {
    QStringList paths;
    const QMimeData* data = event->mimeData();
    if (data && data->hasUrls()) {
        for (const QUrl& url : data->urls()) {
            paths << (url.isLocalFile() ? QFileInfo(url.toLocalFile()).absoluteFilePath()
                                        : QString());
        }
    }
    const QPoint point = event->position().toPoint();
    // The page gets its drop event first (its overlay reacts to it); the paths follow.
    QWebEngineView::dropEvent(event);
    if (onFileDrop && data && data->hasUrls()) onFileDrop(point.x(), point.y(), paths);
}

void WebView::closeEvent(QCloseEvent* event) {
    QWebEngineView::closeEvent(event);
    if (event->isAccepted() && onClosed) onClosed();
}

}  // namespace fp::shell
