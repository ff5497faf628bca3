#include "writeoutputtofile.h"

#include "ctreecontrol.h"
#include "resultpathindex.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>

#include <vector>

namespace {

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
    EXPECT_EQ(ReadAll(QString::fromStdString(path)), QByteArray("first\nsecond"));
}

TEST(AppendOutputFileTest, MissingFolderFailsWithoutCreatingAFile)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("missing/out.txt"));
    QString error;
    EXPECT_FALSE(AppendOutputFile(path.toStdString(), "text", &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_FALSE(QFile::exists(path));
}

TEST(AppendOutputFileTest, NonAsciiPathCreatesTheFileUnderThatName)
{
    QTemporaryDir dir;
    const QString name = QString::fromUtf8("r\xc3\xa9sultat-\xe6\x97\xa5\xe6\x9c\xac.txt");
    CTreeControl tree;
    WriteOutputToTree(&tree, dir.filePath(name).toUtf8().toStdString(), "x", true);
    EXPECT_TRUE(QDir(dir.path()).entryList(QDir::Files).contains(name));
    EXPECT_TRUE(tree.GetItemText(tree.GetRootItem()).endsWith(name));
}

TEST(AppendOutputFileTest, AFullDiskIsAFailure)
{
    if (!QFile::exists(QStringLiteral("/dev/full")))
        GTEST_SKIP() << "no full device";
    QString error;
    EXPECT_FALSE(AppendOutputFile("/dev/full", std::string(1 << 16, 'x'), &error));
    EXPECT_FALSE(error.isEmpty());
}

TEST(OutputTimeStampTest, HoldsTheSeconds)
{
    const QDateTime when(QDate(2026, 12, 14), QTime(15, 23, 47));
    EXPECT_TRUE(OutputTimeStamp(when).contains(QStringLiteral("47")))
        << OutputTimeStamp(when).toStdString();
}

QStringList RootTexts(const CTreeControl &tree)
{
    QStringList texts;
    for (TreeItem item = tree.GetRootItem(); item; item = tree.GetNextSiblingItem(item))
        texts << tree.GetItemText(item);
    return texts;
}

TEST(WriteOutputToTreeTest, ClearKeepsOnlyTheNewSuccessNode)
{
    QTemporaryDir dir;
    const std::string path = dir.filePath(QStringLiteral("get.txt")).toStdString();
    CTreeControl tree;
    auto *index = new ResultPathIndex(&tree);
    index->SetAt(QStringLiteral("a"), tree.InsertItem(u"a"));

    WriteOutputToTree(&tree, path, "dump one\n", true);
    WriteOutputToTree(&tree, path, "dump two\n", true);

    EXPECT_EQ(ReadAll(QString::fromStdString(path)), QByteArray("dump one\ndump two\n"));
    const QStringList roots = RootTexts(tree);
    ASSERT_EQ(roots.size(), 1);
    EXPECT_TRUE(
        roots[0].endsWith(QStringLiteral(": File Updated - ") + QString::fromStdString(path)));
    EXPECT_EQ(tree.GetItemData(tree.GetRootItem()), 0u);
    EXPECT_EQ(index->Count(), 0);
}

TEST(WriteOutputToTreeTest, WithoutClearEachResponseAddsANodeBelow)
{
    QTemporaryDir dir;
    const std::string path = dir.filePath(QStringLiteral("sub.txt")).toStdString();
    CTreeControl tree;
    WriteOutputToTree(&tree, path, "first", true);
    WriteOutputToTree(&tree, path, "second", false);
    WriteOutputToTree(&tree, path, "third", false);
    EXPECT_EQ(RootTexts(tree).size(), 3);
    EXPECT_EQ(ReadAll(QString::fromStdString(path)), QByteArray("firstsecondthird"));
}

TEST(WriteOutputToTreeTest, FailuresGiveOneRedNodeWithTheReason)
{
    QTemporaryDir dir;
    struct Case
    {
        std::string path;
        QString reason;
    };
    std::vector<Case> cases = {
        { dir.filePath(QStringLiteral("missing/out.txt")).toStdString(),
            QStringLiteral("No such file") },
    };
    if (QFile::exists(QStringLiteral("/dev/full")))
        cases.push_back({ "/dev/full", QStringLiteral("No space left") });
    for (const Case &c : cases) {
        CTreeControl tree;
        tree.InsertItem(u"earlier");
        WriteOutputToTree(&tree, c.path, std::string(1 << 16, 'x'), false);
        const QStringList roots = RootTexts(tree);
        ASSERT_EQ(roots.size(), 2) << c.path;
        EXPECT_TRUE(roots[1].contains(QStringLiteral(": File Failed - ")))
            << roots[1].toStdString();
        EXPECT_TRUE(roots[1].contains(c.reason)) << roots[1].toStdString();
        EXPECT_FALSE(roots[1].contains(QStringLiteral("File Updated")));
        EXPECT_EQ(tree.GetItemData(tree.GetNextSiblingItem(tree.GetRootItem())),
            CTreeControl::ErrorItemData);
    }
}

TEST(WriteOutputToTreeTest, NoTreeStillWritesTheFile)
{
    QTemporaryDir dir;
    const std::string path = dir.filePath(QStringLiteral("out.txt")).toStdString();
    WriteOutputToTree(nullptr, path, "text", true);
    EXPECT_EQ(ReadAll(QString::fromStdString(path)), QByteArray("text"));
}

} // namespace
