#include "engine/kinds/pdf/pdf_attachments.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "text_fixtures.h"

using fp::engine::PdfAttachment;
using fp::engine::pdfAttachments;

// Attachments are taken by their ending and up to the cap, exactly at it included; a larger one
// is left out whole, never cut.
TEST(PdfAttachments, ByEndingAndUpToTheCap) {
    const QByteArray data(1000, 'x');
    const QByteArray pdf = fixtures::runsPdf({}, {{"ticket.XML", data}, {"note.txt", data}});
    const auto names = [](const std::vector<PdfAttachment>& found) {
        std::vector<std::string> out;
        for (const PdfAttachment& each : found) out.push_back(each.name);
        return out;
    };
    const auto atCap = pdfAttachments(pdf, ".xml", 1000);
    EXPECT_EQ(names(atCap), std::vector<std::string>{"ticket.XML"});
    ASSERT_EQ(atCap.size(), 1u);
    EXPECT_EQ(atCap.front().bytes, data);
    EXPECT_TRUE(pdfAttachments(pdf, ".xml", 999).empty());
    EXPECT_TRUE(pdfAttachments("%PDF-1.4 garbage", ".xml", 1000).empty());
}
