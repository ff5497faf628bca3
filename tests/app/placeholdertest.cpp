/*
 * Checks that an application object exists by the time tests run.
 */
#include <gtest/gtest.h>

#include <QApplication>

TEST(AppTestHarness, RunsWithAnApplicationObject)
{
    EXPECT_NE(QApplication::instance(), nullptr);
}
