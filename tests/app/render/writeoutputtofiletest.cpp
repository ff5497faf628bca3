/*
 * Tests the output-file writer. AppendOutputFile appends text to a path and fills an error string
 * when it fails. OutputTimeStamp formats a time. WriteOutputToFile appends the text and then adds
 * a status node to a CTreeControl, which may be null. Each test writes into a fresh QTemporaryDir,
 * reads the bytes back with ReadAll and reads the top-level nodes with RootTexts. A true last
 * argument leaves the tree holding only the new node, and a false one adds the node after the
 * existing ones. The failure cases plant a missing folder or a non-regular file at the path, then
 * expect a prompt return, no bytes written and one red node that gives the reason.
 */
#include "writeoutputtofile.h"

#include "ctreecontrol.h"
#include "nonregularfile.h"
#include "resultpathindex.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>

#include <chrono>
#include <csignal>
#include <functional>
#include <vector>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

namespace {

using kestravo::testsupport::NonRegular;

// Files cannot grow beyond limit bytes while it lives: a write past it fails as on a full
// disk (with "File too large" rather than the signal that would end the process).
class FileSizeLimit
{
public:
    // The soft limit is lowered only after SIGXFSZ is set to be ignored, so a write past it
    // returns an error instead of ending the process. Only rlim_cur changes and the hard limit is
    // kept, so the call can succeed without privileges when limit is at or below the hard limit.
    explicit FileSizeLimit(rlim_t limit)
    {
        previousHandler = std::signal(SIGXFSZ, SIG_IGN);
        ::getrlimit(RLIMIT_FSIZE, &previous);
        rlimit lowered = previous;
        lowered.rlim_cur = limit;
        // Tests assert active before relying on the limit, because a failed setrlimit would let
        // the large write succeed.
        active = ::setrlimit(RLIMIT_FSIZE, &lowered) == 0;
    }
    // The old limit is put back before the old handler, so no write in between can pass a low
    // limit while the default handler is active again.
    ~FileSizeLimit()
    {
        ::setrlimit(RLIMIT_FSIZE, &previous);
        std::signal(SIGXFSZ, previousHandler);
    }
    // Copying is deleted because each copy's destructor would restore the process-wide limit and
    // handler again.
    FileSizeLimit(const FileSizeLimit &) = delete;
    FileSizeLimit &operator=(const FileSizeLimit &) = delete;
    bool active = false;

private:
    rlimit previous {};
    void (*previousHandler)(int) = SIG_DFL;
};

// Returns an empty array when the file cannot be opened, so a file that was never created compares
// unequal to any non-empty expected text.
QByteArray ReadAll(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

TEST(AppendOutputFileTest, TwoAppendsLeaveBothTextsBackToBack)
{
    QTemporaryDir dir;
    const std::string path = dir.filePath(QStringLiteral("get.txt")).toStdString();
    QString error;
    ASSERT_TRUE(AppendOutputFile(path, "first\n", &error)) << error.toStdString();
    ASSERT_TRUE(AppendOutputFile(path, "second", &error)) << error.toStdString();
    // The appends add no separator: the only newline is the one that ends the first text.
    EXPECT_EQ(ReadAll(QString::fromStdString(path)), QByteArray("first\nsecond"));
}

TEST(AppendOutputFileTest, MissingFolderFailsWithoutCreatingAFile)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("missing/out.txt"));
    QString error;
    EXPECT_FALSE(AppendOutputFile(path.toStdString(), "text", &error));
    EXPECT_FALSE(error.isEmpty());
    // The writer must fail without creating the missing folder or the file inside it.
    EXPECT_FALSE(QFile::exists(path));
}

TEST(AppendOutputFileTest, NonAsciiPathCreatesTheFileUnderThatName)
{
    QTemporaryDir dir;
    const QString name = QString::fromUtf8("r\xc3\xa9sultat-\xe6\x97\xa5\xe6\x9c\xac.txt");
    CTreeControl tree;
    // The path is passed as UTF-8 bytes in a std::string, and the file must appear under the same
    // Unicode name in the folder listing.
    WriteOutputToFile(&tree, dir.filePath(name).toUtf8().toStdString(), "x", true);
    EXPECT_TRUE(QDir(dir.path()).entryList(QDir::Files).contains(name));
    // With clear set, the first root is the status node, and its text ends with the path, so it
    // also ends with the file name.
    EXPECT_TRUE(tree.GetItemText(tree.GetRootItem()).endsWith(name));
}

TEST(AppendOutputFileTest, AFullDiskIsAFailure)
{
    QTemporaryDir dir;
    const std::string path = dir.filePath(QStringLiteral("out.txt")).toStdString();
    QString error;
    {
        const FileSizeLimit limit(4096);
        ASSERT_TRUE(limit.active);
        // A 1 << 16 = 65536-byte write goes past the 4096-byte limit, so the append must report
        // failure.
        EXPECT_FALSE(AppendOutputFile(path, std::string(1 << 16, 'x'), &error));
    }
    // The error string is checked after the limit is lifted at the end of the block, and it must
    // carry the system's reason for the failed write.
    EXPECT_TRUE(error.contains(QStringLiteral("File too large"))) << error.toStdString();
}

TEST(OutputTimeStampTest, HoldsTheSeconds)
{
    // The seconds value 47 differs from the hour 15 and the minute 23, so finding "47" shows that
    // the seconds field is in the stamp.
    const QDateTime when(QDate(2026, 12, 14), QTime(15, 23, 47));
    EXPECT_TRUE(OutputTimeStamp(when).contains(QStringLiteral("47")))
        << OutputTimeStamp(when).toStdString();
}

QStringList RootTexts(const CTreeControl &tree)
{
    QStringList texts;
    // Walks the siblings of the first root until the null TreeItem that follows the last one.
    for (TreeItem item = tree.GetRootItem(); item; item = tree.GetNextSiblingItem(item))
        texts << tree.GetItemText(item);
    return texts;
}

TEST(WriteOutputToFileTest, ClearKeepsOnlyTheNewSuccessNode)
{
    QTemporaryDir dir;
    const std::string path = dir.filePath(QStringLiteral("get.txt")).toStdString();
    CTreeControl tree;
    auto *index = new ResultPathIndex(&tree);
    // The index gets one entry so the test can check that a clearing write also empties it.
    index->SetAt(QStringLiteral("a"), tree.InsertItem(u"a"));

    WriteOutputToFile(&tree, path, "dump one\n", true);
    // Both writes pass clear as true: the file keeps both dumps, while the tree keeps only the
    // latest node.
    WriteOutputToFile(&tree, path, "dump two\n", true);

    EXPECT_EQ(ReadAll(QString::fromStdString(path)), QByteArray("dump one\ndump two\n"));
    const QStringList roots = RootTexts(tree);
    ASSERT_EQ(roots.size(), 1);
    EXPECT_TRUE(
        roots[0].endsWith(QStringLiteral(": File Updated - ") + QString::fromStdString(path)));
    // Item data 0 marks a success node; the failure test expects CTreeControl::ErrorItemData
    // instead.
    EXPECT_EQ(tree.GetItemData(tree.GetRootItem()), 0u);
    // The index entry added before the writes is gone after a clearing write.
    EXPECT_EQ(index->Count(), 0);
}

TEST(WriteOutputToFileTest, WithoutClearEachResponseAddsANodeBelow)
{
    QTemporaryDir dir;
    const std::string path = dir.filePath(QStringLiteral("sub.txt")).toStdString();
    CTreeControl tree;
    WriteOutputToFile(&tree, path, "first", true);
    WriteOutputToFile(&tree, path, "second", false);
    WriteOutputToFile(&tree, path, "third", false);
    // With clear false on the second and third writes, each write adds one node, giving three
    // roots in all.
    EXPECT_EQ(RootTexts(tree).size(), 3);
    EXPECT_EQ(ReadAll(QString::fromStdString(path)), QByteArray("firstsecondthird"));
}

// Whatever the path names, the writer returns at once; anything but a regular file it can
// write gets the red node with the reason, and nothing is written.
TEST(WriteOutputToFileTest, FailuresGiveOneRedNodeWithTheReason)
{
    // One failure scenario: the file name inside the fresh folder, what gets planted at that path,
    // and the text the red node must contain.
    struct Case
    {
        const char *what;
        const char *name; // of the output file in a fresh folder
        std::function<void(const QString &path)> plant; // what the path names, when not empty
        QString reason;
        bool withReader = false; // the pipe's other end held open while the writer runs
    };
    // Returns a planter for one kind of non-regular object, and passes the path in local file-name
    // encoding.
    const auto plant = [](NonRegular kind) {
        return [kind](const QString &path) {
            kestravo::testsupport::PlantNonRegular(kind, QFile::encodeName(path).toStdString());
        };
    };
    std::vector<Case> cases = {
        { "a missing folder", "missing/out.txt", nullptr, QStringLiteral("No such file") },
        { "a named pipe", "out.txt", plant(NonRegular::NamedPipe),
            QStringLiteral("it is not a regular file") },
        { "a named pipe with a reader", "out.txt", plant(NonRegular::NamedPipe),
            QStringLiteral("it is not a regular file"), true },
        { "a link to /dev/zero", "out.txt", plant(NonRegular::LinkToDevZero),
            QStringLiteral("it is not a regular file") },
        { "a folder", "out.txt", plant(NonRegular::Folder), QStringLiteral("Is a directory") },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir dir;
        const QString path = dir.filePath(QString::fromLatin1(c.name));
        // The missing-folder case plants nothing, because its path already points into a folder
        // that does not exist.
        if (c.plant)
            c.plant(path);
        const QByteArray encoded = QFile::encodeName(path);
        // The read end is opened without blocking, so the open returns even though no writer
        // exists yet. While it is held, a writer's open of the pipe would not block either, so
        // this case checks that the writer refuses by file type.
        const int reader
            = c.withReader ? ::open(encoded.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC) : -1;
        CTreeControl tree;
        tree.InsertItem(u"earlier");
        // Opening a pipe that has no reader would block, so the write must return within the five
        // seconds given.
        EXPECT_TRUE(kestravo::testsupport::ReturnsWithin(std::chrono::seconds(5),
            { encoded.toStdString() },
            [&] { WriteOutputToFile(&tree, path.toStdString(), "text", false); }))
            << "the writer waited for the file";
        if (reader >= 0) {
            char byte = 0;
            // The read end is non-blocking, so read returns 0 or -1 when nothing was written; a
            // positive count means the text reached the pipe.
            EXPECT_LE(::read(reader, &byte, 1), 0) << "something reached the pipe";
            ::close(reader);
        }
        const QStringList roots = RootTexts(tree);
        // Clear is false, so the failure node goes after the "earlier" root, giving exactly two
        // roots.
        ASSERT_EQ(roots.size(), 2);
        EXPECT_TRUE(roots[1].contains(QStringLiteral(": File Failed - ") + c.reason))
            << roots[1].toStdString();
        // The second root must carry the error item data that marks it as a red node.
        EXPECT_EQ(tree.GetItemData(tree.GetNextSiblingItem(tree.GetRootItem())),
            CTreeControl::ErrorItemData);
    }
}

TEST(WriteOutputToFileTest, NoTreeStillWritesTheFile)
{
    QTemporaryDir dir;
    const std::string path = dir.filePath(QStringLiteral("out.txt")).toStdString();
    // A null tree skips the status node, and the text is still appended.
    WriteOutputToFile(nullptr, path, "text", true);
    EXPECT_EQ(ReadAll(QString::fromStdString(path)), QByteArray("text"));
}

} // namespace
