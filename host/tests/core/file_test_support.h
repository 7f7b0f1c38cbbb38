#pragma once

// Helpers for tests that touch the disk or the native dialogs.

#include <sys/stat.h>

#include <QDir>
#include <QTemporaryDir>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "core/common/result.h"
#include "core/files/dialogs.h"

namespace fp::filetest {

// A fresh folder removed with everything in it at the end of the test.
class TempFolder {
  public:
    TempFolder() : dir_(QDir::tempPath() + "/fp-core-test-XXXXXX") {}
    bool valid() const { return dir_.isValid(); }
    std::string path() const { return dir_.path().toStdString(); }
    std::string path(const std::string& relative) const { return path() + "/" + relative; }

    std::string write(const std::string& relative, const std::string& bytes) const {
        const std::string full = path(relative);
        std::ofstream out(full, std::ios::binary | std::ios::trunc);
        out << bytes;
        return full;
    }
    std::string mkdir(const std::string& relative) const {
        const std::string full = path(relative);
        ::mkdir(full.c_str(), 0755);
        return full;
    }

  private:
    QTemporaryDir dir_;
};

inline std::optional<std::string> readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

inline bool exists(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

inline unsigned permissionBits(const std::string& path) {
    struct stat st {};
    ::stat(path.c_str(), &st);
    return st.st_mode & 0777;
}

// Sets an environment variable for the life of the object, then restores it.
class ScopedEnv {
  public:
    ScopedEnv(const char* name, const std::string& value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        ::setenv(name, value.c_str(), 1);
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;
    ~ScopedEnv() {
        if (old_) {
            ::setenv(name_, old_->c_str(), 1);
        } else {
            ::unsetenv(name_);
        }
    }

  private:
    const char* name_;
    std::optional<std::string> old_;
};

// Native dialogs that answer from a script and record what they were asked.
class ScriptedDialogs : public Dialogs {
  public:
    Result<std::vector<std::string>> openAnswer = std::vector<std::string>{};
    Result<std::string> saveAnswer = std::string{};
    std::vector<OpenFilesRequest> openRequests;
    std::vector<SaveFileRequest> saveRequests;

    Result<std::vector<std::string>> openFiles(const OpenFilesRequest& request) override {
        openRequests.push_back(request);
        return openAnswer;
    }
    Result<std::string> saveFile(const SaveFileRequest& request) override {
        saveRequests.push_back(request);
        return saveAnswer;
    }
};

}  // namespace fp::filetest
