#pragma once

#include <string>
#include <vector>

#include "core/common/result.h"

namespace fp {

// One file-type filter of a native dialog, e.g. {"发票文件", "*.pdf;*.png;*.jpg;*.jpeg"}.
struct FileFilter {
    std::string displayName;
    std::string pattern;  // patterns separated by ";"
};

struct OpenFilesRequest {
    std::string title;
    std::vector<FileFilter> filters;
};

struct SaveFileRequest {
    std::string title;
    std::string defaultName;  // shown exactly as given
    FileFilter filter;
    std::string defaultSuffix;  // added to a typed name without an extension; empty adds nothing
};

// Native dialogs, modal to the application window. Implementations run the dialog on the window
// thread and may be called from any thread; tests substitute scripted ones.
class Dialogs {
  public:
    virtual ~Dialogs() = default;
    // The chosen paths; an empty list when the user cancels. An error only when the dialog fails.
    virtual Result<std::vector<std::string>> openFiles(const OpenFilesRequest& request) = 0;
    // The chosen path; an empty text when the user cancels. An error only when the dialog fails.
    virtual Result<std::string> saveFile(const SaveFileRequest& request) = 0;
};

}  // namespace fp
