/*
 * Tests the autostart entry in the fixture's temporary config folder, where each entry is an
 * autostart subfolder file named after the program with a .desktop suffix. enable writes a
 * four-line desktop entry. Its Exec value quotes the program path so that blanks, quotes, shell
 * characters, backslashes, percent signs and line breaks all stay inside one argument. disable
 * removes only the named entry, and still reports success when that entry does not exist. A name
 * that is empty, only dots or holds a slash gives an empty path. enable refuses it with a reason,
 * disable refuses it too, and neither creates anything on disk.
 */
#include "autostartentry.h"

#include "tempuserfolders.h"
#include "testfiles.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

using namespace kestravo::platform;

class AutostartEntryTest : public testing::Test
{
protected:
    TempUserFolders folders;
    // Members are initialized in declaration order, so folders.config is already set when this
    // initializer runs.
    QString autostart = QString::fromStdString(folders.config) + "/autostart";
};

TEST_F(AutostartEntryTest, EnableWritesAnEntryThatStartsTheProgram)
{
    const QString path = AutostartEntry::entryPath("Orvessant Kestravo");
    EXPECT_EQ(path, autostart + "/Orvessant Kestravo.desktop");

    ASSERT_TRUE(AutostartEntry::enable("Orvessant Kestravo", "/opt/kestravo/kestravo"));
    EXPECT_EQ(ReadTestFile(path),
        "[Desktop Entry]\n"
        "Type=Application\n"
        "Name=Orvessant Kestravo\n"
        "Exec=\"/opt/kestravo/kestravo\"\n");
}

TEST_F(AutostartEntryTest, ExecKeepsAnyPathOneArgument)
{
    // Expected lines as they stand in the file: the quoting escapes come first, and the
    // string escapes of the file format then double every backslash.
    struct Case
    {
        const char *path;
        const char *exec;
    };
    // Traced for two cases: $ is first quoted as \$ and the file's string escaping then doubles
    // the backslash to \\$, while % is written as %% by its own rule.
    const Case cases[] = {
        { "/usr/bin/kestravo", R"(Exec="/usr/bin/kestravo")" },
        { "/opt/My Apps/kestravo", R"(Exec="/opt/My Apps/kestravo")" },
        { "/opt/a\"b/kestravo", R"(Exec="/opt/a\\"b/kestravo")" },
        { "/opt/$HOME/kestravo", R"(Exec="/opt/\\$HOME/kestravo")" },
        { "/opt/a`id`/kestravo", R"(Exec="/opt/a\\`id\\`/kestravo")" },
        { "/opt/a\\b/kestravo", R"(Exec="/opt/a\\\\b/kestravo")" },
        { "/opt/100%u/kestravo", R"(Exec="/opt/100%%u/kestravo")" },
        { "/opt/line\nbreak/kestravo", R"(Exec="/opt/line\nbreak/kestravo")" },
        { "/opt/it's;|&<>~*?#()/kestravo", R"(Exec="/opt/it's;|&<>~*?#()/kestravo")" },
        { "/opt/k\xc3\xa9stravo", "Exec=\"/opt/k\xc3\xa9stravo\"" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path);
        const QByteArray contents
            = AutostartEntry::contents("Orvessant Kestravo", QString::fromUtf8(c.path));
        const QList<QByteArray> lines = contents.split('\n');
        // Four lines, each ending in a newline, split into five parts with the last one empty, so
        // Exec is at index 3.
        ASSERT_EQ(lines.size(), 5);
        EXPECT_EQ(lines[3], c.exec);
    }
}

TEST_F(AutostartEntryTest, DisableRemovesOnlyItsOwnEntry)
{
    QDir().mkpath(autostart);
    QFile other(autostart + "/other.desktop");
    ASSERT_TRUE(other.open(QIODevice::WriteOnly));
    other.write("[Desktop Entry]\n");
    other.close();

    // Disabling before the entry exists still succeeds, and it leaves the other file in the folder
    // alone.
    EXPECT_TRUE(AutostartEntry::disable("Orvessant Kestravo"));
    ASSERT_TRUE(AutostartEntry::enable("Orvessant Kestravo", "/opt/kestravo/kestravo"));
    EXPECT_EQ(QDir(autostart).entryList(QDir::Files),
        QStringList({ "Orvessant Kestravo.desktop", "other.desktop" }));
    EXPECT_TRUE(AutostartEntry::disable("Orvessant Kestravo"));
    EXPECT_EQ(QDir(autostart).entryList(QDir::Files), QStringList({ "other.desktop" }));
}

TEST_F(AutostartEntryTest, ANameThatIsNoFileNameIsRefused)
{
    for (const char *name : { "", ".", "..", "../escape", "a/b" }) {
        SCOPED_TRACE(name);
        QString error;
        EXPECT_TRUE(AutostartEntry::entryPath(name).isEmpty());
        EXPECT_FALSE(AutostartEntry::enable(name, "/opt/kestravo/kestravo", &error));
        EXPECT_FALSE(error.isEmpty());
        EXPECT_FALSE(AutostartEntry::disable(name));
    }
    // None of the refused names may have created the autostart folder, and "../escape" must not
    // have written a file one level up.
    EXPECT_FALSE(QFileInfo::exists(autostart));
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(folders.config) + "/escape.desktop"));
}

} // namespace
