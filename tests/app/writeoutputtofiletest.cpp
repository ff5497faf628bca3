/*
 * Checks AppendOutputFile and OutputTimeStamp. Two appends must land one after the other in the
 * file. A write into a missing folder must fail, report an error and leave no file. A path given
 * as UTF-8 bytes must name the file with its non-ASCII characters. A write to a full device must
 * be reported as a failure, and a time stamp must keep its seconds.
 */
#include "writeoutputtofile.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace {

// Reads a whole file back, or returns an empty array when the file cannot be opened, so an
// unreadable file never equals expected text.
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
    QString error;
    // The path goes in as UTF-8 bytes; listing the folder shows whether the file got exactly the
    // non-ASCII name and not some other decoding of it.
    ASSERT_TRUE(AppendOutputFile(dir.filePath(name).toUtf8().toStdString(), "x", &error));
    EXPECT_TRUE(QDir(dir.path()).entryList(QDir::Files).contains(name));
}

TEST(AppendOutputFileTest, AFullDiskIsAFailure)
{
    if (!QFile::exists(QStringLiteral("/dev/full")))
        GTEST_SKIP() << "no full device";
    QString error;
    // /dev/full takes no bytes, so writing 65536 of them must come back as a failure with error
    // filled.
    EXPECT_FALSE(AppendOutputFile("/dev/full", std::string(1 << 16, 'x'), &error));
    EXPECT_FALSE(error.isEmpty());
}

TEST(OutputTimeStampTest, HoldsTheSeconds)
{
    const QDateTime when(QDate(2026, 12, 14), QTime(15, 23, 47));
    EXPECT_TRUE(OutputTimeStamp(when).contains(QStringLiteral("47")))
        << OutputTimeStamp(when).toStdString();
}

} // namespace
