// Test main for widget tests: a QApplication exists for every test, except when ctest
// only lists the tests (it runs the binary without a display for that).
#include <gtest/gtest.h>

#include <QApplication>

#include <cstring>
#include <memory>

// Provided by kestravo_resources when the test links it; a weak no-op otherwise.
__attribute__((weak)) void KestravoInitResources() {}

int main(int argc, char **argv)
{
    bool listOnly = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--gtest_list_tests") == 0)
            listOnly = true;
    }
    testing::InitGoogleTest(&argc, argv);
    std::unique_ptr<QApplication> application;
    if (!listOnly) {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        application = std::make_unique<QApplication>(argc, argv);
        KestravoInitResources();
    }
    return RUN_ALL_TESTS();
}
