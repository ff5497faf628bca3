#include "modaldriver.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <QDialog>
#include <QFileDialog>

namespace {

// A driver whose dialog never comes must not leave the test waiting in the modal that did
// come: it fails the test with a message and closes that modal.
TEST(ModalDriverTest, ADialogThatNeverShowsFailsTheTestAndClosesTheModalsShownSince)
{
    int result = -1;
    EXPECT_NONFATAL_FAILURE(
        {
            ModalDriver::OnNextModalOf<QFileDialog>(
                [](QFileDialog *browser) { browser->reject(); }, 200);
            QDialog other;
            result = other.exec();
        },
        "did not show within 200 ms");
    EXPECT_EQ(result, QDialog::Rejected);
}

} // namespace
