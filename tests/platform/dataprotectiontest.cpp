/*
 * Tests DataProtection, which seals byte strings into blobs using a per-user key file under the
 * data folder and opens them again. As the checks show, a blob holds the marker "KVP1", a 12-byte
 * nonce, ciphertext as long as the secret and a 16-byte tag. Any flipped bit, missing byte or
 * extra byte makes unprotect fail and leaves its output as it was. protect creates a 32-byte key
 * on first use, with mode 0600 inside a 0700 folder, and reuses it afterwards. unprotect never
 * creates a key. A key file of the wrong size, or a key path that is not a regular file, is
 * reported with the path in the error and left in place.
 */
#include "dataprotection.h"

#include "nonregularfile.h"
#include "tempuserfolders.h"
#include "testfiles.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <chrono>

#include <sys/stat.h>

namespace {

using namespace kestravo::platform;
using kestravo::testsupport::NonRegular;

// Returns the permission bits, setuid, setgid and sticky included, following symlinks. It gives 0
// when stat fails, so a missing file never matches an expected mode.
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
    // Cases: empty, one byte, UTF-8 with blanks, an embedded NUL (the length is passed so that the
    // NUL and the bytes after it are kept), and 10000 bytes.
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
        // For the 11-byte secret with the NUL: 4 + 12 + 11 + 16 = 43 bytes.
        EXPECT_EQ(blob.size(), 4 + 12 + secret.size() + 16);
        // A secret of one or two bytes could turn up in the ciphertext by chance, so only secrets
        // of four bytes or more are checked for leaking as plain text.
        if (secret.size() >= 4) {
            EXPECT_FALSE(blob.contains(secret));
        }
        // Seeded with other bytes, so that equality afterwards proves unprotect overwrote it.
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
    // The key must be the only file left in its folder.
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
        // While otherUser lives, protect makes and uses a different key, so the first blob must
        // not open. Once the scope ends, the first key applies again and the blob opens.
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
    // Returns a copy with the low bit of one byte toggled. Index 0 hits the marker, 4 the first
    // nonce byte, 16 (4 + 12) the first ciphertext byte, and the last index the tag.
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
    // The key file must still be absent afterwards, so a failed open does not create one as a side
    // effect.
    EXPECT_FALSE(DataProtection::unprotect(QByteArray(40, 'K'), plain));
    EXPECT_FALSE(QFileInfo::exists(DataProtection::keyFilePath()));
}

TEST_F(DataProtectionTest, AnUnusableKeyFileIsReportedAndLeftAsItIs)
{
    const QString keyPath = DataProtection::keyFilePath();
    QDir().mkpath(QFileInfo(keyPath).absolutePath());
    QFile file(keyPath);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // Five bytes instead of the 32 a key needs.
    file.write("short");
    file.close();

    QByteArray blob;
    QString error;
    EXPECT_FALSE(DataProtection::protect("secret", blob, &error));
    // The reason names the key path but must not echo the secret being protected.
    EXPECT_TRUE(error.contains(keyPath)) << error.toStdString();
    EXPECT_FALSE(error.contains("secret"));
    EXPECT_EQ(ReadTestFile(keyPath), "short");
}

// What the key's path names besides a regular file is refused at once, by the start's
// reading of the saved passwords and by a save alike, and left as it is.
TEST_F(DataProtectionTest, OnlyARegularFileIsTakenForTheKey)
{
    for (const NonRegular kind : kestravo::testsupport::AllNonRegular) {
        SCOPED_TRACE(kestravo::testsupport::NonRegularName(kind));
        TempUserFolders own;
        const QString keyPath = DataProtection::keyFilePath();
        // The POSIX calls below need the path in its local file-system encoding.
        const std::string encoded = QFile::encodeName(keyPath).toStdString();
        ASSERT_TRUE(QDir().mkpath(QFileInfo(keyPath).absolutePath()));
        kestravo::testsupport::PlantNonRegular(kind, encoded);
        struct stat planted
        {
        };
        // lstat rather than stat, so the type recorded is that of the planted object itself and
        // not of anything it points to.
        ASSERT_EQ(::lstat(encoded.c_str(), &planted), 0);

        // A blob of the right form, so that opening it needs the key.
        const QByteArray stored = QByteArray("KVP1") + QByteArray(12 + 8 + 16, 'K');
        // stored, built just above, is 4 + 12 + 8 + 16 = 40 bytes: marker, nonce, an 8-byte
        // ciphertext and a tag.
        bool opened = true;
        QByteArray plain;
        // ReturnsWithin fails the check if the call has not returned within five seconds, which
        // catches a call that blocks on the planted object.
        EXPECT_TRUE(kestravo::testsupport::ReturnsWithin(std::chrono::seconds(5), { encoded },
            [&] { opened = DataProtection::unprotect(stored, plain); }))
            << "opening a blob waited for the key";
        EXPECT_FALSE(opened);

        bool made = true;
        QByteArray blob;
        QString error;
        EXPECT_TRUE(kestravo::testsupport::ReturnsWithin(std::chrono::seconds(5), { encoded },
            [&] { made = DataProtection::protect("secret", blob, &error); }))
            << "protecting waited for the key";
        EXPECT_FALSE(made);
        EXPECT_TRUE(error.contains(keyPath)) << error.toStdString();
        EXPECT_TRUE(error.contains(QStringLiteral("not a regular file"))) << error.toStdString();

        struct stat after
        {
        };
        ASSERT_EQ(::lstat(encoded.c_str(), &after), 0);
        // Only the file type is compared: the planted object must still be of the same kind after
        // both calls.
        EXPECT_EQ(after.st_mode & S_IFMT, planted.st_mode & S_IFMT);
    }
}

} // namespace
