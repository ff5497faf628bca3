/*
 * Runs the about dialog modally through RunModal, doing each check inside the callback while the
 * dialog is open and ending it with EndDialog or the Return key. The tests cover the information
 * text built from the version string, the look of the heading, link and icon, the place and
 * formatting of the warning box, and link clicks, which go through the replaceable OpenAddress
 * hook and leave the dialog open.
 */
#include <gtest/gtest.h>

#include "caboutdlg.h"
#include "modalrun.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTextBlock>
#include <QTextEdit>

namespace {

class AboutTest : public testing::Test
{
};

// Hands RunModal a starter that calls DoModal and the actions to run while it is open, and returns
// DoModal's result.
int RunAbout(CAboutDlg &d, const std::function<void()> &act)
{
    return RunModal(
        d, [&] { return d.DoModal(); }, act);
}

} // namespace

TEST_F(AboutTest, InformationTextStartsWithTheVersionThenTheDisclaimer)
{
    // The empty version checks that the header still reads "Version: " followed directly by the
    // blank lines.
    for (const char *version : { "3.2", "2.1", "" }) {
        SCOPED_TRACE(version);
        CAboutDlg d(nullptr, QLatin1String(version));
        QString text;
        RunAbout(d, [&] {
            text = d.Item<QPlainTextEdit>(CAboutDlg::InformationId)->toPlainText();
            d.EndDialog(1);
        });
        // Expected head: prefix, version, a blank line, the "LIMITED WARRANTY" title, then a line
        // of 36 dashes.
        const QString head = QStringLiteral("Kestravo Version: ") + QLatin1String(version)
            + QStringLiteral("\n\nLIMITED WARRANTY\n") + QString(36, QLatin1Char('-'))
            + QLatin1Char('\n');
        ASSERT_TRUE(text.startsWith(head)) << qPrintable(text.left(80));
        // Everything after the head is the disclaimer, pinned by its length and by being all upper
        // case.
        const QString disclaimer = text.mid(head.size());
        EXPECT_EQ(disclaimer.size(), 557);
        EXPECT_EQ(disclaimer, disclaimer.toUpper());
        EXPECT_TRUE(disclaimer.contains(QLatin1String("WITHOUT WARRANTY OF ANY KIND")));
    }
}

TEST_F(AboutTest, ShowsHeadingIconAndLinkInTheirLook)
{
    CAboutDlg d;
    RunAbout(d, [&] {
        EXPECT_EQ(d.windowTitle(), QStringLiteral("About Kestravo"));
        // The heading is found by its control id and checked for its text, its colour (0, 51, 153)
        // and 12-point size.
        auto *heading = d.Item<QLabel>(1031);
        ASSERT_NE(heading, nullptr);
        EXPECT_EQ(heading->text(), QStringLiteral("Information Details"));
        EXPECT_EQ(heading->palette().color(QPalette::WindowText), QColor(0, 51, 153));
        EXPECT_EQ(heading->font().pointSize(), 12);
        auto *link = d.Item<QLabel>(CAboutDlg::LinkId);
        ASSERT_NE(link, nullptr);
        EXPECT_EQ(link->text(), QStringLiteral("On the Web: ") + CAboutDlg::WebAddress());
        EXPECT_TRUE(link->font().underline());
        EXPECT_EQ(link->cursor().shape(), Qt::PointingHandCursor);
        EXPECT_TRUE(d.Item<QPlainTextEdit>(CAboutDlg::InformationId)->isReadOnly());
        EXPECT_TRUE(d.Item<QPushButton>(1)->isDefault());
        bool hasIcon = false;
        // The icon has no id checked here, so any label in control order that carries a pixmap
        // counts.
        for (QWidget *w : d.Controls().InOrder()) {
            if (auto *label = qobject_cast<QLabel *>(w); label && !label->pixmap().isNull())
                hasIcon = true;
        }
        EXPECT_TRUE(hasIcon) << "the program icon is shown";
        d.EndDialog(1);
    });
}

TEST_F(AboutTest, WarningBoxSitsAboveTheButtonBandWithWarningInBold)
{
    CAboutDlg d;
    RunAbout(d, [&] {
        QTextEdit *box = d.WarningBox();
        ASSERT_NE(box, nullptr);
        const QRect c = d.rect();
        const QRect g = box->geometry();
        // The box is inset 10 px from each side and spans from 95 px to 50 px above the bottom
        // edge, so it is 45 px tall.
        EXPECT_EQ(g.left(), 10);
        EXPECT_EQ(g.right() + 1, c.width() - 10);
        EXPECT_EQ(g.top(), c.height() - 95);
        EXPECT_EQ(g.bottom() + 1, c.height() - 50);
        EXPECT_LE(g.bottom() + 1, d.ButtonBandRect().top()) << "just above the button band";
        EXPECT_TRUE(box->isReadOnly());
        EXPECT_TRUE(box->isVisible());

        const QString text = box->toPlainText();
        EXPECT_TRUE(text.startsWith(QLatin1String("Warning: ")));
        EXPECT_EQ(text.size(), 9 + 237);
        QTextCursor cursor(box->document());
        // charFormat reports the character before the cursor, so positions 1 and 8 fall inside the
        // bold "Warning:". Position 9 reads the space after the colon, which must not be bold, and
        // the last position checks the end of the text.
        for (int pos : { 1, 8, 9, 40, static_cast<int>(text.size()) }) {
            cursor.setPosition(pos);
            const QTextCharFormat f = cursor.charFormat();
            EXPECT_EQ(f.fontWeight() == QFont::Bold, pos <= 8) << "character before " << pos;
            EXPECT_EQ(f.foreground().color(), QColor(83, 83, 83));
            EXPECT_EQ(f.fontPointSize(), 9);
        }
        d.EndDialog(1);
    });
}

TEST_F(AboutTest, EveryLinkClickOpensTheAddressAndTheBoxStaysOpen)
{
    CAboutDlg d;
    QStringList opened;
    // The hook records each address and returns false, and the dialog is still expected to stay
    // open.
    d.OpenAddress = [&](const QString &address) {
        opened << address;
        return false;
    };
    bool openAfterClicks = false;
    bool armedAfterClicks = false;
    const int result = RunAbout(d, [&] {
        auto *link = d.Item<QLabel>(CAboutDlg::LinkId);
        QTest::mouseClick(link, Qt::LeftButton);
        QTest::mouseClick(link, Qt::LeftButton);
        // A click elsewhere is no link click.
        QTest::mouseClick(d.Item<QLabel>(1031), Qt::LeftButton);
        openAfterClicks = d.isVisible();
        armedAfterClicks = d.ReactivateEnabled;
        // Return activates the default button, id 1, which is the result checked below.
        QTest::keyClick(&d, Qt::Key_Return);
    });
    EXPECT_EQ(opened, QStringList({ CAboutDlg::WebAddress(), CAboutDlg::WebAddress() }));
    EXPECT_TRUE(openAfterClicks);
    EXPECT_TRUE(armedAfterClicks);
    EXPECT_EQ(result, 1);
}

TEST_F(AboutTest, WebAddressIsAWebLink)
{
    const QUrl url(CAboutDlg::WebAddress());
    EXPECT_TRUE(url.isValid());
    EXPECT_TRUE(url.scheme() == QLatin1String("https") || url.scheme() == QLatin1String("http"));
}
