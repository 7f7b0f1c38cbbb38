#include <gtest/gtest.h>

#include "ledger/invoice_identity.h"

namespace fp::ledger {
namespace {

TEST(InvoiceIdentity, OneRuleForEveryKindOfInvoice) {
    const std::string sha(64, 'a');
    const struct {
        const char* what;
        IdentitySource source;
        const char* identity;
    } cases[] = {
        {"classic: code and number",
         {true, "04", "044002100111", "12345678", "01,04,044002100111,12345678,...", sha},
         "classic:044002100111-12345678"},
        {"fully digital: the number alone",
         {true, "31", "", "24442000000123456789", "01,31,,24442000000123456789,...", sha},
         "digital:24442000000123456789"},
        {"railway ticket",
         {true, "51", "", "26119000000012345678", "01,10,...", sha},
         "digital:26119000000012345678"},
        {"blockchain: bill_num of the verify link",
         {true, "", "", "00012345",
          "https://bcfp.shenzhen.chinatax.gov.cn/verify/scan?bill_num=00012345&total_amount=100",
          sha},
         "blockchain:00012345"},
        {"a picture without a code: its bytes", {false, "", "", "", "", "ABCDEF"}, "file:abcdef"},
        {"recognised but no number: its bytes", {true, "04", "0440", " ", "x", "ff"}, "file:ff"},
        {"nothing to go by", {false, "", "", "", "", ""}, ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(invoiceIdentity(c.source).text(), c.identity) << c.what;
    }
}

TEST(InvoiceIdentity, OneInvoiceAsPdfOfdAndXmlIsOneIdentity) {
    // The files differ in bytes and in what else they carry, never in code and number.
    const IdentitySource pdf{true, "32", "", "25312000000087654321", "01,32,,2531...", "aa"};
    const IdentitySource ofd{true, "32", "", "25312000000087654321", "01,32,,2531...", "bb"};
    const IdentitySource xml{true, "32", "", " 25312000000087654321 ", "", "cc"};
    EXPECT_EQ(invoiceIdentity(pdf).text(), "digital:25312000000087654321");
    EXPECT_EQ(invoiceIdentity(ofd).text(), invoiceIdentity(pdf).text());
    EXPECT_EQ(invoiceIdentity(xml).text(), invoiceIdentity(pdf).text());
    // The same bytes renamed are the same file.
    const IdentitySource photo{false, "", "", "", "", "0f0f"};
    EXPECT_EQ(invoiceIdentity(photo).text(), "file:0f0f");
}

}  // namespace
}  // namespace fp::ledger
