/*
 * Runs the tests under a QApplication, registering the page scheme before constructing it.
 */
#include <gtest/gtest.h>

#include <QApplication>

#include "shell/page_scheme.h"

int main(int argc, char** argv) {
    fp::shell::registerPageScheme();
    QApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
