#pragma once

#include <QWebEnginePage>
#include <QWebEngineUrlRequestInterceptor>
#include <QWebEngineView>
#include <functional>

namespace fp::shell {

// The page object: only our own origin may be shown (so no other page ever reaches the bridge),
// and no new windows are opened.
class GuardedPage : public QWebEnginePage {
    Q_OBJECT
  public:
    using QWebEnginePage::QWebEnginePage;
    std::function<void(const QString&)> consoleSink;

  protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override;
    QWebEnginePage* createWindow(WebWindowType type) override;
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString& message,
                                  int line, const QString& source) override;
};

// Lets requests reach only the page's own tree (and blob:/data: URLs): nothing the page runs,
// workers included, gets onto the network, whatever its content policy says.
class PageOnlyRequests : public QWebEngineUrlRequestInterceptor {
    Q_OBJECT
  public:
    using QWebEngineUrlRequestInterceptor::QWebEngineUrlRequestInterceptor;
    void interceptRequest(QWebEngineUrlRequestInfo& info) override;
};

// The web view: reports native file drops as absolute paths after the page has seen the drop,
// and an accepted close, shown or not.
class WebView : public QWebEngineView {
    Q_OBJECT
  public:
    using QWebEngineView::QWebEngineView;
    std::function<void(int x, int y, const QStringList& paths)> onFileDrop;
    std::function<void()> onClosed;

  protected:
    void dropEvent(QDropEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
};

}  // namespace fp::shell
