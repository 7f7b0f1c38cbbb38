#include "shell/qt_translations.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QPrintDialog>
#include <QPrinter>

namespace {

// Qt's print dialog in the language of the program: its title and buttons are the catalogue's
// Chinese texts, not Qt's English source texts. A locale Qt has no catalogue for falls back to
// Chinese.
TEST(QtTranslations, ThePrintDialogSpeaksChineseWhereQtHasNoCatalogueForTheUsersLanguage) {
    ASSERT_TRUE(fp::shell::installQtTranslations(QLocale(QLocale::Swahili, QLocale::Kenya)));

    QPrinter printer;
    QPrintDialog dialog(&printer);
    dialog.show();
    const QString title = dialog.windowTitle();
    EXPECT_NE(title, QStringLiteral("Print"));
    EXPECT_EQ(title, QCoreApplication::translate("QPrintDialog", "Print"));
    EXPECT_TRUE(title.contains(QStringLiteral("打印"))) << title.toStdString();

    auto* buttons = dialog.findChild<QDialogButtonBox*>();
    ASSERT_NE(buttons, nullptr);
    QStringList texts;
    for (QAbstractButton* button : buttons->buttons()) texts << button->text();
    const QString print = QCoreApplication::translate("QPrintDialog", "&Print");
    const QString cancel = QCoreApplication::translate("QPlatformTheme", "Cancel");
    EXPECT_NE(print, QStringLiteral("&Print"));
    EXPECT_NE(cancel, QStringLiteral("Cancel"));
    EXPECT_TRUE(texts.contains(print)) << texts.join('|').toStdString();
    EXPECT_TRUE(texts.contains(cancel)) << texts.join('|').toStdString();
    dialog.close();
}

}  // namespace
