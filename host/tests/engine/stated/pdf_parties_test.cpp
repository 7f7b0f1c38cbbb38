#include "engine/stated/pdf_parties.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QPointF>
#include <QString>
#include <future>
#include <map>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFWriter.hh>
#include <string>
#include <vector>

#include "engine_fixtures.h"
#include "shared_samples.h"
#include "text_fixtures.h"

using namespace fp::engine;
using fixtures::PlacedText;
using fixtures::runsPdf;

namespace {

// Who bought and who sold, as the tests write it.
struct Expected {
    std::string buyerName, buyerId, sellerName, sellerId;
};

Expected expectedOf(const InvoiceParties& parties) {
    return {parties.buyer.name, parties.buyer.taxId, parties.seller.name, parties.seller.taxId};
}

bool operator==(const Expected& a, const Expected& b) {
    return a.buyerName == b.buyerName && a.buyerId == b.buyerId && a.sellerName == b.sellerName &&
           a.sellerId == b.sellerId;
}

void PrintTo(const Expected& e, std::ostream* out) {
    *out << "buyer {" << e.buyerName << ", " << e.buyerId << "} seller {" << e.sellerName << ", "
         << e.sellerId << "}";
}

// A 数电 layout: the buyer's block on the left, the seller's on the right, each titled down its
// side (购买方信息, 销售方信息) and holding a 名称 row and a tax id row.
std::vector<PlacedText> sideBySide(const QString& buyerName, const QString& buyerId,
                                   const QString& sellerName, const QString& sellerId) {
    return {
        {QStringLiteral("购买方信息"), {20, 40}, 10, true},
        {QStringLiteral("名称：") + buyerName, {40, 50}},
        {QStringLiteral("统一社会信用代码/纳税人识别号：") + buyerId, {40, 80}},
        {QStringLiteral("销售方信息"), {400, 40}, 10, true},
        {QStringLiteral("名称：") + sellerName, {420, 50}},
        {QStringLiteral("统一社会信用代码/纳税人识别号：") + sellerId, {420, 80}},
    };
}

// A classic VAT layout: the buyer's block above the seller's.
std::vector<PlacedText> stacked(const QString& buyerName, const QString& buyerId,
                                const QString& sellerName, const QString& sellerId) {
    return {
        {QStringLiteral("名称：") + buyerName, {40, 50}},
        {QStringLiteral("纳税人识别号：") + buyerId, {40, 70}},
        {QStringLiteral("名称：") + sellerName, {40, 250}},
        {QStringLiteral("纳税人识别号：") + sellerId, {40, 270}},
    };
}

std::vector<PlacedText> with(std::vector<PlacedText> runs, const std::vector<PlacedText>& more) {
    runs.insert(runs.end(), more.begin(), more.end());
    return runs;
}

std::vector<PlacedText> without(std::vector<PlacedText> runs, size_t index) {
    runs.erase(runs.begin() + static_cast<std::ptrdiff_t>(index));
    return runs;
}

// Ends at x = 390, a glyph before the seller's block begins with its title at 400.
const QString kLongName = QStringLiteral("甲乙丙丁戊己庚辛壬癸").repeated(3) + "子丑";

struct GeneratedCase {
    const char* what;
    std::vector<PlacedText> runs;
    Expected expected;
};

TEST(PartiesGenerated, LayoutsAndDoubts) {
    const QString buyerId = QStringLiteral("91310114MAEF222A74");
    const QString sellerId = QStringLiteral("92341882MAK1CDJB6X");
    const std::vector<PlacedText> plain = sideBySide("甲公司", buyerId, "乙公司", sellerId);
    const std::vector<GeneratedCase> cases = {
        {"side by side: the left block buys",
         plain,
         {"甲公司", buyerId.toStdString(), "乙公司", sellerId.toStdString()}},
        {"stacked: the upper block buys",
         stacked("甲公司", buyerId, "乙公司", sellerId),
         {"甲公司", buyerId.toStdString(), "乙公司", sellerId.toStdString()}},
        {"stacked, the buyer without a tax id row: not the seller's",
         without(stacked("甲公司", buyerId, "乙公司", sellerId), 1),
         {"甲公司", "", "乙公司", sellerId.toStdString()}},
        {"labels written with Kangxi radicals (⼀ ⼈)",
         {{QStringLiteral("名称：甲公司"), {40, 50}},
          {QStringLiteral("统⼀社会信用代码/纳税⼈识别号：") + buyerId, {40, 80}},
          {QStringLiteral("名称：乙公司"), {420, 50}},
          {QStringLiteral("统⼀社会信用代码/纳税⼈识别号：") + sellerId, {420, 80}}},
         {"甲公司", buyerId.toStdString(), "乙公司", sellerId.toStdString()}},
        // ⺠ (U+2EA0, a supplement radical) has no decomposition: only the fonts tell it is 民.
        {"a seller name with a radical of the supplement (⺠)",
         sideBySide("甲公司", buyerId, QStringLiteral("人⺠商店"), sellerId),
         {"甲公司", buyerId.toStdString(), "人民商店", sellerId.toStdString()}},
        {"one 名称 only", {plain[1], plain[2]}, {}},
        {"three 名称", with(plain, {{QStringLiteral("名称：丙公司"), {40, 200}}}), {}},
        {"two 名称 over each other",
         {{QStringLiteral("名称：甲公司"), {40, 50}}, {QStringLiteral("名称：乙公司"), {40, 55}}},
         {}},
        {"stacked but not aligned",
         {{QStringLiteral("名称：甲公司"), {40, 50}}, {QStringLiteral("名称：乙公司"), {200, 250}}},
         {}},
        {"two tax id rows under one block: neither",
         with(plain, {{QStringLiteral("纳税人识别号：") + buyerId, {40, 110}}}),
         {"甲公司", "", "乙公司", sellerId.toStdString()}},
        {"15 characters",
         stacked("甲", "91310114MAEF222", "乙", sellerId),
         {"甲", "91310114MAEF222", "乙", sellerId.toStdString()}},
        {"20 characters",
         stacked("甲", "91310114MAEF222A74XY", "乙", sellerId),
         {"甲", "91310114MAEF222A74XY", "乙", sellerId.toStdString()}},
        {"14 characters",
         stacked("甲", "91310114MAEF22", "乙", sellerId),
         {"甲", "", "乙", sellerId.toStdString()}},
        {"21 characters",
         stacked("甲", "91310114MAEF222A74XYZ", "乙", sellerId),
         {"甲", "", "乙", sellerId.toStdString()}},
        {"lower case",
         stacked("甲", "91310114maef222a74", "乙", sellerId),
         {"甲", "", "乙", sellerId.toStdString()}},
        {"spaces kept between Latin words only",
         sideBySide("上海 松鼠", buyerId, "ACME Trading Ltd", sellerId),
         {"上海松鼠", buyerId.toStdString(), "ACME Trading Ltd", sellerId.toStdString()}},
        {"a name running into the seller's block ends where it begins",
         sideBySide(kLongName, buyerId, "乙公司", sellerId),
         {kLongName.toStdString(), buyerId.toStdString(), "乙公司", sellerId.toStdString()}},
        {"a name overrunning the seller's block: not known where it ends",
         with(without(plain, 1), {{QStringLiteral("名称：") + kLongName + "寅", {45, 50}}}),
         {"", buyerId.toStdString(), "乙公司", sellerId.toStdString()}},
        // Glyphs are 13 points tall here: a value may hold gaps up to 26 points.
        {"a value ends at a gap wider than twice the glyphs' height",
         {{QStringLiteral("名称：甲公"), {40, 50}},
          {QStringLiteral("司"), {112, 50}},
          {QStringLiteral("备注"), {152, 50}},
          {QStringLiteral("纳税人识别号：") + buyerId, {40, 70}},
          {QStringLiteral("Z"), {320, 70}},
          {QStringLiteral("名称：乙公司"), {40, 250}}},
         {"甲公司", buyerId.toStdString(), "乙公司", ""}},
        // 30 points from glyph to glyph: gaps up to 60.
        {"a value may be spaced out like a spread label",
         {{QStringLiteral("名称："), {40, 50}, 30},
          {QStringLiteral("甲公司"), {130, 50}, 60},
          {QStringLiteral("名称："), {40, 250}, 30},
          {QStringLiteral("乙公司"), {130, 250}, 60}},
         {"甲公司", "", "乙公司", ""}},
        // 名 and 称 40 points apart: gaps up to 80.
        {"a value may hold gaps like its label's widest",
         {{QStringLiteral("名"), {40, 50}},
          {QStringLiteral("称："), {100, 50}},
          {QStringLiteral("甲公司"), {150, 50}, 85},
          {QStringLiteral("名"), {40, 250}},
          {QStringLiteral("称："), {100, 250}},
          {QStringLiteral("乙公司"), {150, 250}, 85}},
         {"甲公司", "", "乙公司", ""}},
    };
    for (const GeneratedCase& c : cases) {
        EXPECT_EQ(expectedOf(readPdfParties(runsPdf(c.runs))), c.expected) << c.what;
    }
}

// What each sample invoice must give; every PDF among the samples is listed.
const std::map<QString, Expected>& sampleParties() {
    static const std::map<QString, Expected> table = {
        {"blockchain_sz_a4_landscape.pdf",
         {"中铁文化旅游投资集团有限公司", "91520000MA6DKWDM90", "深圳市定军山商业管理有限公司",
          "91440300MA5FPRG28K"}},
        {"broken_missing_length.pdf", {}},
        {"corrupt_garbage.pdf", {}},
        {"nonin_expense_form_2p.pdf", {}},
        {"rotated_air_eticket_sample.pdf", {}},
        {"sd_normal_tiny_qr_image.pdf",
         {"丁俊卿", "", "中国平安财产保险股份有限公司深圳分公司", "9144030089218633X2"}},
        {"sd_special_lodging_2026.pdf",
         {"上海松鼠创科技术有限责任公司", "91310114MAEF222A74", "广德月满庭酒店（个体工商户）",
          "92341882MAK1CDJB6X"}},
        {"sd_special_ofd2pdf_bigpage.pdf",
         {"中国移动通信集团四川有限公司成都分公司", "91510000765055994P",
          "郫都区星讯通讯设备经营部", "92510124MA6B1BBY1G"}},
        {"toll_e_2020_guangdong.pdf",
         {"大联大商贸(深圳)有限公司", "91440300723001816W", "广东省高速公路有限公司深汕西分公司",
          "914413037499909749"}},
        {"vat_e_2018_didi.pdf",
         {"聚光科技（杭州）股份有限公司", "91330000734500338C", "滴滴出行科技有限公司",
          "911201163409833307"}},
        {"vat_e_2019_tianjin.pdf",
         {"上海汉得信息技术股份有限公司", "9131000074027295XF",
          "首约科技（北京）有限公司天津分公司", "91120106MA05LCJU5H"}},
        {"vat_e_2020_itext.pdf",
         {"上海甄汇信息科技有限公司", "91310118MA1JLFER1F", "西安华讯得贸易有限公司",
          "91610139081030649M"}},
        {"vat_e_2p_with_list.pdf",
         {"中铁文化旅游投资集团有限公司", "91520000MA6DKWDM90", "成都亿佰特电子科技有限公司",
          "91510100594693114G"}},
        {"vat_e_catering_2022.pdf",
         {"中铁文化旅游投资集团有限公司", "91520000MA6DKWDM90", "南明区大度口个体餐馆太升店",
          "92520102MA6ED7G10U"}},
    };
    return table;
}

QByteArray sample(const QString& name) {
    QFile file(QDir(QStringLiteral(FP_SAMPLES_DIR)).filePath(name));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QStringList samplePdfs() {
    return QDir(QStringLiteral(FP_SAMPLES_DIR)).entryList({QStringLiteral("*.pdf")}, QDir::Files);
}

TEST(PartiesSamples, EachSampleGivesItsParties) {
    const QStringList names = samplePdfs();
    SKIP_WITHOUT_SAMPLES(!names.isEmpty(), FP_SAMPLES_DIR);
    for (const auto& [name, expected] : sampleParties()) {
        EXPECT_TRUE(names.contains(name)) << name.toStdString() << " is not among the samples";
    }
    for (const QString& name : names) {
        const auto expected = sampleParties().find(name);
        ASSERT_NE(expected, sampleParties().end()) << name.toStdString() << " has no entry";
        EXPECT_EQ(expectedOf(readPdfParties(sample(name))), expected->second) << name.toStdString();
    }
}

// Worker threads read invoices at once; each must still give what it gives alone.
TEST(PartiesSamples, SameFromSeveralThreadsAtOnce) {
    const QStringList names = samplePdfs();
    SKIP_WITHOUT_SAMPLES(!names.isEmpty(), FP_SAMPLES_DIR);
    std::vector<std::future<void>> workers;
    for (int worker = 0; worker < 4; ++worker) {
        workers.push_back(std::async(std::launch::async, [&names, worker] {
            for (int round = 0; round < 3; ++round) {
                for (qsizetype i = 0; i < names.size(); ++i) {
                    const QString& name = names[(i + worker) % names.size()];
                    const auto expected = sampleParties().find(name);
                    if (expected == sampleParties().end()) continue;
                    EXPECT_EQ(expectedOf(readPdfParties(sample(name))), expected->second)
                        << name.toStdString() << " on worker " << worker;
                }
            }
        }));
    }
    for (auto& worker : workers) worker.get();
}

}  // namespace
