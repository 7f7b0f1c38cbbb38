#pragma once

#include <QPointer>
#include <QWidget>

#include "core/files/dialogs.h"

namespace fp::shell {

// The platform's file dialogs, modal to the window and run on the window thread; the calling
// thread waits for them.
class QtDialogs : public Dialogs {
  public:
    void setParentWindow(QWidget* window) { window_ = window; }
    Result<std::vector<std::string>> openFiles(const OpenFilesRequest& request) override;
    Result<std::string> saveFile(const SaveFileRequest& request) override;

  private:
    QPointer<QWidget> window_;
};

}  // namespace fp::shell
