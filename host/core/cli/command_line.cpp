#include "core/cli/command_line.h"

#include <map>
#include <optional>

#include "build_config.h"

namespace fp {
namespace {

enum class Takes { Nothing, Value };

struct BatchOption {
    Takes takes;
    void (*apply)(BatchJob&, const std::string& value);
};

// Every option of the batch command, by its long name.
const std::map<std::string, BatchOption>& batchOptions() {
    static const std::map<std::string, BatchOption> options{
        {"--layout", {Takes::Value, [](BatchJob& j, const std::string& v) { j.layout = v; }}},
        {"--pdf", {Takes::Value, [](BatchJob& j, const std::string& v) { j.pdfPath = v; }}},
        {"--xlsx", {Takes::Value, [](BatchJob& j, const std::string& v) { j.xlsxPath = v; }}},
        {"--per-type", {Takes::Nothing, [](BatchJob& j, const std::string&) { j.perType = true; }}},
        {"--summary", {Takes::Nothing, [](BatchJob& j, const std::string&) { j.summary = true; }}},
        {"--json", {Takes::Nothing, [](BatchJob& j, const std::string&) { j.json = true; }}},
        {"--no-ledger",
         {Takes::Nothing, [](BatchJob& j, const std::string&) { j.ledger = false; }}},
    };
    return options;
}

bool startsWith(const std::string& text, const std::string& prefix) {
    return text.compare(0, prefix.size(), prefix) == 0;
}

Error usageError(const std::string& text) {
    return Error{text};
}

}  // namespace

Result<CommandLine> parseCommandLine(const std::vector<std::string>& args) {
    CommandLine line;
    std::size_t first = 0;
    if (!args.empty() && args[0] == "batch") {
        line.mode = CommandLine::Mode::Batch;
        first = 1;
    }
    bool help = false;
    bool version = false;
    bool optionsEnded = false;
    std::vector<std::string> batchOnly;  // options seen that only the batch command takes
    std::map<std::string, bool> seen;
    std::vector<std::string> operands;
    std::optional<Error> mistake;  // the first; told unless help or the version was asked for
    for (std::size_t i = first; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (optionsEnded || arg == "-" || !startsWith(arg, "-")) {
            operands.push_back(arg);
            continue;
        }
        if (arg == "--") {
            optionsEnded = true;
            continue;
        }
        if (arg == "--help" || arg == "-h") {
            help = true;
            continue;
        }
        if (arg == "--version") {
            version = true;
            continue;
        }
        if (arg == "--batch") {
            line.mode = CommandLine::Mode::Batch;
            continue;
        }
        // --name=value or --name value
        const std::size_t equals = arg.find('=');
        const std::string name = arg.substr(0, equals);
        const auto found = batchOptions().find(name);
        std::string value;
        if (found == batchOptions().end()) {
            mistake = mistake ? mistake : usageError("未知选项: " + arg);
            continue;
        }
        if (found->second.takes == Takes::Value) {
            if (equals != std::string::npos) {
                value = arg.substr(equals + 1);
            } else if (i + 1 < args.size()) {
                value = args[++i];
            }
            if (value.empty()) mistake = mistake ? mistake : usageError("选项 " + name + " 缺少值");
        } else if (equals != std::string::npos) {
            mistake = mistake ? mistake : usageError("选项 " + name + " 不带值");
        }
        if (seen[name]) mistake = mistake ? mistake : usageError("选项重复: " + name);
        seen[name] = true;
        found->second.apply(line.batch, value);
        batchOnly.push_back(name);
    }
    // Asked for help or the version, the rest of the line does not matter.
    if (help) return CommandLine{CommandLine::Mode::Help, {}, {}};
    if (version) return CommandLine{CommandLine::Mode::Version, {}, {}};
    if (mistake) return *mistake;
    if (line.mode == CommandLine::Mode::Window) {
        if (!batchOnly.empty()) {
            return usageError("选项 " + batchOnly.front() + " 只用于批处理 (batch)");
        }
        line.files = std::move(operands);
        return line;
    }
    if (operands.empty()) return usageError("批处理缺少要处理的文件、文件夹或压缩包");
    const BatchJob& job = line.batch;
    if (!job.pdfPath.empty() && job.pdfPath == job.xlsxPath) {
        return usageError("--pdf 与 --xlsx 不能写到同一个文件: " + job.pdfPath);
    }
    line.batch.inputs = std::move(operands);
    return line;
}

std::string helpText() {
    return "用法:\n"
           "  tovrel-invoice-print [文件或文件夹...]\n"
           "      打开窗口，所列文件和文件夹如同拖入窗口一样加入发票列表。\n"
           "      程序已在运行时，文件交给已打开的窗口，并把窗口带到最前。\n"
           "\n"
           "  tovrel-invoice-print batch [选项] 文件|文件夹|ZIP...\n"
           "  tovrel-invoice-print --batch [选项] 文件|文件夹|ZIP...\n"
           "      不打开窗口、不需要显示器，按窗口的规则处理发票，\n"
           "      在标准输出列出每张发票及合计。\n"
           "\n"
           "批处理选项:\n"
           "  --layout 名称     排版: dual (A4纸2张发票，默认)、single (1张)、quad (4张)\n"
           "  --per-type        按发票类型分别排版\n"
           "  --summary         附加汇总页\n"
           "  --pdf 文件.pdf    保存合并后的PDF\n"
           "  --xlsx 文件.xlsx  导出发票清单表格\n"
           "  --json            以一个JSON文档输出结果\n"
           "  --no-ledger       不记入台账\n"
           "\n"
           "其他选项:\n"
           "  -h, --help        显示本帮助\n"
           "  --version         显示版本\n"
           "\n"
           "退出码: 0 所有文件都已读取; 1 有文件未识别或读取失败 (输出照常写出并列明);\n"
           "        2 用法错误、路径无效或输出无法写入。\n";
}

std::string versionText() {
    return std::string("Tovrel发票打印助手 ") + build::kAppVersion + "\n";
}

}  // namespace fp
