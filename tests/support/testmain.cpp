// Test main for tests without a window: the user folders point at a temporary folder for the
// whole run, so no test reads or writes the user's own, whether ctest or a person runs it.
#include "tempuserfolders.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

int main(int argc, char **argv)
{
    const TempUserFolders folders;
    testing::InitGoogleMock(&argc, argv);
    return RUN_ALL_TESTS();
}
