/*
 * Checks that the platform test runner creates a QApplication before the tests run.
 */
#include <gtest/gtest.h>

#include <QApplication>

TEST(PlatformTestHarness, RunsWithAnApplicationObject)
{
    EXPECT_NE(QApplication::instance(), nullptr);
}
