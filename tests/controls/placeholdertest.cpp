/*
 * Passes only if a QApplication exists while the tests run.
 */
#include <gtest/gtest.h>

#include <QApplication>

TEST(ControlsTestHarness, RunsWithAnApplicationObject)
{
    EXPECT_NE(QApplication::instance(), nullptr);
}
