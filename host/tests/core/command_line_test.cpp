#include "core/cli/command_line.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "core/cli/batch_paths.h"
#include "core/cli/batch_report.h"
#include "file_test_support.h"

namespace {

using fp::CommandLine;
using Args = std::vector<std::string>;

fp::Result<CommandLine> parse(const Args& args) {
    return fp::parseCommandLine(args);
}

TEST(CommandLine, ChoosesTheModeAndKeepsOperandsInOrder) {
    struct Case {
        Args args;
        CommandLine::Mode mode;
        Args operands;  // files of the window, inputs of a batch
    };
    const std::vector<Case> cases = {
        {{}, CommandLine::Mode::Window, {}},
        {{"a.pdf", "folder"}, CommandLine::Mode::Window, {"a.pdf", "folder"}},
        // "batch" is a command only in the first place; elsewhere it is a file's name.
        {{"a.pdf", "batch"}, CommandLine::Mode::Window, {"a.pdf", "batch"}},
        {{"batch", "x.zip", "y"}, CommandLine::Mode::Batch, {"x.zip", "y"}},
        {{"x.zip", "--batch"}, CommandLine::Mode::Batch, {"x.zip"}},
        {{"--", "--pdf", "-"}, CommandLine::Mode::Window, {"--pdf", "-"}},
        {{"batch", "--", "--json"}, CommandLine::Mode::Batch, {"--json"}},
        // Help and version win over everything else on the line, bad options included.
        {{"batch", "--pdf", "a.pdf", "--help"}, CommandLine::Mode::Help, {}},
        {{"-h", "--nonsense"}, CommandLine::Mode::Help, {}},
        {{"--version", "a.pdf"}, CommandLine::Mode::Version, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        const auto line = parse(c.args);
        ASSERT_TRUE(line.ok()) << line.error();
        EXPECT_EQ(line.value().mode, c.mode);
        EXPECT_EQ(
            c.mode == CommandLine::Mode::Batch ? line.value().batch.inputs : line.value().files,
            c.operands);
    }
}

TEST(CommandLine, ReadsEveryBatchOptionInBothSpellings) {
    const auto line = parse({"batch", "--layout", "quad", "--per-type", "--summary", "--pdf=o.pdf",
                             "--xlsx", "o.xlsx", "--json", "--no-ledger", "in"});
    ASSERT_TRUE(line.ok()) << line.error();
    const fp::BatchJob& job = line.value().batch;
    EXPECT_EQ(job.layout, "quad");
    EXPECT_TRUE(job.perType);
    EXPECT_TRUE(job.summary);
    EXPECT_EQ(job.pdfPath, "o.pdf");
    EXPECT_EQ(job.xlsxPath, "o.xlsx");
    EXPECT_TRUE(job.json);
    EXPECT_FALSE(job.ledger);

    const auto plain = parse({"batch", "in"});
    ASSERT_TRUE(plain.ok());
    EXPECT_TRUE(plain.value().batch.layout.empty());
    EXPECT_TRUE(plain.value().batch.ledger);
    EXPECT_FALSE(plain.value().batch.json);
}

TEST(CommandLine, RefusesBadLinesInChinese) {
    const std::vector<std::pair<Args, std::string>> cases = {
        {{"--bogus"}, "未知选项: --bogus"},
        {{"batch", "-x", "in"}, "未知选项: -x"},
        {{"batch", "in", "--pdf"}, "选项 --pdf 缺少值"},
        {{"batch", "--layout=", "in"}, "选项 --layout 缺少值"},
        {{"batch", "--json=yes", "in"}, "选项 --json 不带值"},
        {{"batch", "--pdf", "a.pdf", "--pdf", "b.pdf", "in"}, "选项重复: --pdf"},
        {{"--pdf", "a.pdf", "in"}, "选项 --pdf 只用于批处理 (batch)"},
        {{"batch", "--pdf", "a.pdf"}, "批处理缺少要处理的文件、文件夹或压缩包"},
        {{"batch", "--pdf", "o", "--xlsx", "o", "in"}, "--pdf 与 --xlsx 不能写到同一个文件: o"},
    };
    for (const auto& [args, text] : cases) {
        SCOPED_TRACE(::testing::PrintToString(args));
        const auto line = parse(args);
        ASSERT_FALSE(line.ok());
        EXPECT_EQ(line.error(), text);
    }
}

TEST(BatchPaths, NamesTheFirstBadPath) {
    fp::filetest::TempFolder dir;
    ASSERT_TRUE(dir.valid());
    const std::string file = dir.write("a.pdf", "%PDF");
    const std::string folder = dir.mkdir("sub");
    const std::string locked = dir.mkdir("locked");
    ::chmod(locked.c_str(), 0555);
    const bool root = ::geteuid() == 0;  // root writes where it likes

    struct Case {
        Args inputs;
        std::string pdf;
        std::string error;  // empty: accepted
    };
    const std::vector<Case> cases = {
        {{file, folder}, dir.path("out.pdf"), ""},
        {{file, dir.path("missing.pdf")}, "", "找不到文件或文件夹: " + dir.path("missing.pdf")},
        {{file}, folder, "无法写入输出文件 " + folder + ": 这是一个文件夹"},
        {{file},
         dir.path("no/out.pdf"),
         "无法写入输出文件 " + dir.path("no/out.pdf") + ": 所在文件夹不存在"},
        {{file}, file + "/out.pdf", "无法写入输出文件 " + file + "/out.pdf: 上级路径不是文件夹"},
        {{file},
         locked + "/out.pdf",
         root ? "" : "无法写入输出文件 " + locked + "/out.pdf: 没有写入权限"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pdf);
        fp::BatchJob job;
        job.inputs = c.inputs;
        job.pdfPath = c.pdf;
        const auto checked = fp::checkBatchPaths(job);
        if (c.error.empty()) {
            EXPECT_TRUE(checked.ok()) << checked.error();
        } else {
            ASSERT_FALSE(checked.ok());
            EXPECT_EQ(checked.error(), c.error);
        }
    }
    ::chmod(locked.c_str(), 0755);
}

nlohmann::ordered_json pageReport() {
    return nlohmann::ordered_json::parse(R"({
      "entries": [
        {"name": "滴滴.pdf", "type": "普票", "number": "23326471", "date": "2018-09-21",
         "amountText": "734.59元", "status": "ok", "statusText": "正常"},
        {"name": "b.pdf", "type": "普票", "number": "23326471", "date": "2018-09-21",
         "amountText": "734.59元", "status": "duplicate", "statusText": "重复"},
        {"name": "bad.pdf", "type": "", "number": "", "date": "", "amountText": "",
         "status": "unrecognized", "statusText": "未识别", "error": "未识别到发票二维码"}
      ],
      "counts": {"all": 3, "duplicate": 2, "unrecognized": 1, "recognized": 2, "normal": 2,
                 "special": 0},
      "totals": {"recognized": "1,469.18元", "normal": "1,469.18元", "special": "0.00元",
                 "train": "0.00元", "air": "0.00元", "totalWithTax": "1,660.17元"},
      "shown": {"train": false, "air": false, "totalWithTax": true},
      "sheets": 1
    })");
}

TEST(BatchReport, AlignsWideTextAndSaysWhichFilesFailed) {
    fp::BatchOutcome outcome;
    outcome.page = pageReport();
    outcome.skipped = {"locked.pdf"};
    outcome.skippedEntries = 2;
    EXPECT_EQ(fp::batchReportText(outcome),
              "文件名    类型  号码      日期        金额      状态\n"
              "滴滴.pdf  普票  23326471  2018-09-21  734.59元  正常\n"
              "b.pdf     普票  23326471  2018-09-21  734.59元  重复\n"
              "bad.pdf   --    --        --          --        未识别\n"
              "\n"
              "全部 3  重复 2  未识别 1\n"
              "识别发票：2张，计1,469.18元  普票：2张，计1,469.18元  专票：0张，计0.00元  "
              "价税合计：1,660.17元\n"
              "未识别或失败: bad.pdf (未识别: 未识别到发票二维码)\n"
              "无法读取，已跳过: locked.pdf\n"
              "压缩包中有 2 个文件不是发票格式，已跳过\n");
}

TEST(BatchReport, SucceedsOnlyWhenNothingFailedOrWasSkipped) {
    fp::BatchOutcome outcome;
    outcome.page = pageReport();
    EXPECT_FALSE(fp::batchSucceeded(outcome));  // bad.pdf
    outcome.page["entries"].erase(2);
    EXPECT_TRUE(fp::batchSucceeded(outcome));  // a duplicate is read fine
    outcome.page["entries"][0]["status"] = "failed";
    EXPECT_FALSE(fp::batchSucceeded(outcome));
    outcome.page["entries"][0]["status"] = "ok";
    outcome.skipped = {"x.pdf"};
    EXPECT_FALSE(fp::batchSucceeded(outcome));

    outcome.pdfPath = "/out/a.pdf";
    const auto json = fp::batchReportJson(outcome);
    EXPECT_EQ(json["ok"], false);
    EXPECT_EQ(json["skipped"], nlohmann::ordered_json::array({"x.pdf"}));
    EXPECT_EQ(json["outputs"], (nlohmann::ordered_json{{"pdf", "/out/a.pdf"}}));
    EXPECT_EQ(json["counts"]["all"], 3);
    EXPECT_EQ(json["entries"].size(), 2u);
}

TEST(BatchReport, CountsColumnsOfWideCharacters) {
    const std::vector<std::pair<std::string, std::size_t>> cases = {
        {"", 0}, {"abc", 3}, {"发票", 4}, {"１２", 4}, {"a票b", 4}, {"·", 1}, {"（", 2},
    };
    for (const auto& [text, width] : cases) EXPECT_EQ(fp::displayWidth(text), width) << text;
}

}  // namespace
