#include "dataprotection.h"

#include "tempuserfolders.h"
#include "testfiles.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

namespace {

using namespace kestravo::platform;

mode_t modeOf(const QString &path)
{
    struct stat status
    {
    };
    return ::stat(QFile::encodeName(path).constData(), &status) == 0 ? status.st_mode & 07777 : 0;
}

class DataProtectionTest : public testing::Test
{
protected:
    TempUserFolders folders;
};

TEST_F(DataProtectionTest, RoundTripsAnySecret)
{
    const QByteArray secrets[] = {
        QByteArray(),
        "*",
        "p\xc3\xa4sswort with blanks",
        QByteArray("zero\x00inside", 11),
        QByteArray(10000, 'k'),
    };
    for (const QByteArray &secret : secrets) {
        SCOPED_TRACE(secret.left(20).toStdString());
        QByteArray blob;
        ASSERT_TRUE(DataProtection::protect(secret, blob));
        EXPECT_TRUE(blob.startsWith("KVP1"));
        EXPECT_EQ(blob.size(), 4 + 12 + secret.size() + 16);
        if (secret.size() >= 4) {
            EXPECT_FALSE(blob.contains(secret));
        }
        QByteArray plain = "untouched";
        ASSERT_TRUE(DataProtection::unprotect(blob, plain));
        EXPECT_EQ(plain, secret);
    }
}

TEST_F(DataProtectionTest, MakesAPrivateKeyOnFirstUseAndKeepsIt)
{
    const QString keyPath = DataProtection::keyFilePath();
    EXPECT_EQ(keyPath, QString::fromStdString(folders.data) + "/Kestravo/protection.key");
    EXPECT_FALSE(QFileInfo::exists(keyPath));

    QByteArray first;
    ASSERT_TRUE(DataProtection::protect("secret", first));
    const QByteArray key = ReadTestFile(keyPath);
    EXPECT_EQ(key.size(), 32);
    EXPECT_EQ(modeOf(keyPath), 0600u);
    EXPECT_EQ(modeOf(QFileInfo(keyPath).absolutePath()), 0700u);
    EXPECT_EQ(QDir(QFileInfo(keyPath).absolutePath()).entryList(QDir::Files),
        QStringList({ "protection.key" }));

    QByteArray second;
    ASSERT_TRUE(DataProtection::protect("secret", second));
    EXPECT_EQ(ReadTestFile(keyPath), key);
    // A fresh nonce each time: equal secrets do not show as equal blobs.
    EXPECT_NE(first, second);
}

TEST_F(DataProtectionTest, ABlobMadeUnderAnotherKeyFailsToOpen)
{
    QByteArray blob;
    ASSERT_TRUE(DataProtection::protect("secret", blob));
    {
        TempUserFolders otherUser;
        QByteArray own;
        ASSERT_TRUE(DataProtection::protect("other", own));
        QByteArray plain = "untouched";
        EXPECT_FALSE(DataProtection::unprotect(blob, plain));
        EXPECT_EQ(plain, "untouched");
    }
    QByteArray plain;
    EXPECT_TRUE(DataProtection::unprotect(blob, plain));
}

TEST_F(DataProtectionTest, AnAlteredOrShortBlobFailsToOpen)
{
    QByteArray blob;
    ASSERT_TRUE(DataProtection::protect("secret", blob));
    auto flipped = [&](int index) {
        QByteArray copy = blob;
        copy[index] = char(copy[index] ^ 0x01);
        return copy;
    };
    struct Case
    {
        const char *what;
        QByteArray blob;
    };
    const Case cases[] = {
        { "marker", flipped(0) },
        { "nonce", flipped(4) },
        { "ciphertext", flipped(16) },
        { "tag", flipped(int(blob.size()) - 1) },
        { "cut by one byte", blob.left(blob.size() - 1) },
        { "marker only", "KVP1" },
        { "empty", QByteArray() },
        { "longer", blob + "x" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        QByteArray plain = "untouched";
        EXPECT_FALSE(DataProtection::unprotect(c.blob, plain));
        EXPECT_EQ(plain, "untouched");
    }
}

TEST_F(DataProtectionTest, OpeningNeverMakesAKey)
{
    QByteArray plain;
    EXPECT_FALSE(DataProtection::unprotect(QByteArray(40, 'K'), plain));
    EXPECT_FALSE(QFileInfo::exists(DataProtection::keyFilePath()));
}

TEST_F(DataProtectionTest, AnUnusableKeyFileIsReportedAndLeftAsItIs)
{
    const QString keyPath = DataProtection::keyFilePath();
    QDir().mkpath(QFileInfo(keyPath).absolutePath());
    QFile file(keyPath);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("short");
    file.close();

    QByteArray blob;
    QString error;
    EXPECT_FALSE(DataProtection::protect("secret", blob, &error));
    EXPECT_TRUE(error.contains(keyPath)) << error.toStdString();
    EXPECT_FALSE(error.contains("secret"));
    EXPECT_EQ(ReadTestFile(keyPath), "short");
}

} // namespace
