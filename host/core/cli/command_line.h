#pragma once

#include <string>
#include <vector>

#include "core/common/result.h"

namespace fp {

// What `batch` was asked to do. Paths are as given (relative to the working folder).
struct BatchJob {
    std::string layout;  // empty: the window's default
    bool perType = false;
    bool summary = false;
    bool ledger = true;
    bool json = false;
    std::string pdfPath;   // empty: no merged PDF
    std::string xlsxPath;  // empty: no workbook
    std::vector<std::string> inputs;
};

struct CommandLine {
    enum class Mode { Window, Batch, Help, Version };
    Mode mode = Mode::Window;
    std::vector<std::string> files;  // window: files and folders that join the queue at start
    BatchJob batch;
};

// The program's arguments (without its own name). `batch` as the first argument or `--batch`
// anywhere chooses the batch command; `--` ends the options. Fails with the Chinese text for an
// unknown option, a missing or repeated value, an option of the batch command given to the
// window, and a batch without inputs.
Result<CommandLine> parseCommandLine(const std::vector<std::string>& args);

// The texts of --help and --version.
std::string helpText();
std::string versionText();

}  // namespace fp
