/*
 * Encrypts and decrypts short secrets with AES-256-GCM under a per-user key file. `protect` reads
 * the key and creates it through `makeKey` only when the file is missing. It then packs the
 * marker, a random nonce, the ciphertext and the tag into one buffer. `unprotect` checks the
 * length and marker and reads the key without ever creating it. It returns data only when the tag
 * verifies. The marker is fed in as authenticated data in both directions, and `KeyBytes` wipes
 * every key copy when it leaves scope.
 */
#include "dataprotection.h"

#include "atomicfile.h"
#include "regularfile.h"

#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <array>
#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace kestravo::platform {

namespace {

// The blob layout sizes: every blob carries 4 + 12 + 16 = 32 bytes on top of the ciphertext.
constexpr char Marker[] = "KVP1";
constexpr int MarkerSize = 4;
constexpr int NonceSize = 12;
constexpr int TagSize = 16;
constexpr int KeySize = 32;

// Wiped when it goes out of scope, so the key does not linger in freed memory.
struct KeyBytes
{
    std::array<unsigned char, KeySize> bytes {};
    ~KeyBytes() { OPENSSL_cleanse(bytes.data(), bytes.size()); }
};

// This deleter lets `unique_ptr` free the OpenSSL context on every early return in `protect` and
// `unprotect`.
struct CipherContextFree
{
    void operator()(EVP_CIPHER_CTX *context) const { EVP_CIPHER_CTX_free(context); }
};
using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, CipherContextFree>;

// `Missing` is the only state in which `protect` may create a key. An existing but wrong file is
// `Unusable` and is left untouched.
enum class KeyRead { Ok, Missing, Unusable };

// Only a regular file of exactly the key's size is a key: a named pipe or a device at the
// path is refused without waiting for it or reading it (Unusable, with the reason).
KeyRead readKey(const QByteArray &path, KeyBytes &key, QString *reason = nullptr)
{
    struct stat status
    {
    };
    // Only ENOENT counts as missing. Any other stat failure falls through to the read, which then
    // supplies its own reason.
    if (::stat(path.constData(), &status) != 0 && errno == ENOENT) {
        if (reason)
            *reason = QStringLiteral("it does not exist");
        return KeyRead::Missing;
    }
    std::string bytes;
    std::string error;
    bool ok = RegularFile::Read(path.toStdString(), KeySize, bytes, error);
    // A file of the wrong length, such as a truncated 20-byte one, is `Unusable` rather than
    // `Missing`, so it is never overwritten.
    if (ok && bytes.size() != key.bytes.size()) {
        ok = false;
        error = "it does not hold a key";
    }
    if (ok)
        std::copy(bytes.begin(), bytes.end(), key.bytes.begin());
    // The temporary copy is wiped whether or not the read succeeded.
    OPENSSL_cleanse(bytes.data(), bytes.size());
    if (!ok && reason)
        *reason = QString::fromStdString(error);
    return ok ? KeyRead::Ok : KeyRead::Unusable;
}

// The key is written whole under a temporary name and then linked into place, so a second
// process making its key at the same moment never sees a partial one, and the first key
// made wins.
bool makeKey(const QString &path, QString &error)
{
    const QString folder = QFileInfo(path).absolutePath();
    if (!AtomicFile::makeFolder(folder, true, &error))
        return false;
    KeyBytes key;
    if (RAND_bytes(key.bytes.data(), KeySize) != 1) {
        error = QStringLiteral("No random numbers are available for the protection key.");
        return false;
    }
    const QByteArray target = QFile::encodeName(path);
    // `mkostemp` replaces the X's with a unique suffix. Keeping the temporary file beside the
    // target lets `link` work within one file system.
    QByteArray temporary = target + ".XXXXXX";
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) {
        error = QStringLiteral("Cannot create the protection key %1: %2")
                    .arg(path, qt_error_string(errno));
        return false;
    }
    // The `&&` chain stops at the first failing step. `close` on the next line still runs in every
    // case.
    bool ok = ::fchmod(fd, 0600) == 0
        && ::write(fd, key.bytes.data(), key.bytes.size()) == ssize_t(key.bytes.size())
        && ::fsync(fd) == 0;
    ok = ::close(fd) == 0 && ok;
    // EEXIST means another process linked its key first. That still counts as success, and the
    // caller then reads whichever key is in place.
    if (ok && ::link(temporary.constData(), target.constData()) != 0 && errno != EEXIST)
        ok = false;
    // `errno` is saved here because the `unlink` below may overwrite it. The temporary name is
    // removed on success and on failure alike.
    const int savedErrno = errno;
    ::unlink(temporary.constData());
    if (!ok) {
        error = QStringLiteral("Cannot create the protection key %1: %2")
                    .arg(path, qt_error_string(savedErrno));
        return false;
    }
    return true;
}

} // namespace

QString DataProtection::keyFilePath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)
        + QStringLiteral("/Kestravo/protection.key");
}

bool DataProtection::protect(const QByteArray &plain, QByteArray &blob, QString *errorText)
{
    auto fail = [&](const QString &text) {
        if (errorText)
            *errorText = text;
        return false;
    };

    const QString path = keyFilePath();
    const QByteArray encodedPath = QFile::encodeName(path);
    KeyBytes key;
    QString reason;
    KeyRead state = readKey(encodedPath, key, &reason);
    if (state == KeyRead::Missing) {
        QString error;
        if (!makeKey(path, error))
            return fail(error);
        // The key is read back from disk rather than reused from `makeKey`, so a lost link race
        // still ends with the key that other processes use.
        state = readKey(encodedPath, key, &reason);
    }
    if (state != KeyRead::Ok)
        return fail(QStringLiteral("The protection key %1 cannot be used: %2.").arg(path, reason));

    // For a 10-byte secret the blob is 4 + 12 + 10 + 16 = 42 bytes. The marker, nonce, ciphertext
    // and tag are written in place.
    QByteArray out(MarkerSize + NonceSize + plain.size() + TagSize, Qt::Uninitialized);
    auto *bytes = reinterpret_cast<unsigned char *>(out.data());
    std::copy(Marker, Marker + MarkerSize, bytes);
    unsigned char *nonce = bytes + MarkerSize;
    unsigned char *cipherText = nonce + NonceSize;
    if (RAND_bytes(nonce, NonceSize) != 1)
        return fail(QStringLiteral("No random numbers are available for protection."));

    CipherContext context(EVP_CIPHER_CTX_new());
    int length = 0;
    int finalLength = 0;
    // The steps run in a fixed order: set key and nonce, add the marker as authenticated data
    // (null output), encrypt, finish, then fetch the tag into the last 16 bytes. GCM adds no bytes
    // at finish, so `length + finalLength` must equal the plaintext size.
    const bool ok = context
        && EVP_EncryptInit_ex2(context.get(), EVP_aes_256_gcm(), key.bytes.data(), nonce, nullptr)
            == 1
        && EVP_EncryptUpdate(context.get(), nullptr, &length, bytes, MarkerSize) == 1
        && EVP_EncryptUpdate(context.get(), cipherText, &length,
               reinterpret_cast<const unsigned char *>(plain.constData()), int(plain.size()))
            == 1
        && EVP_EncryptFinal_ex(context.get(), cipherText + length, &finalLength) == 1
        && length + finalLength == plain.size()
        && EVP_CIPHER_CTX_ctrl(
               context.get(), EVP_CTRL_GCM_GET_TAG, TagSize, cipherText + plain.size())
            == 1;
    if (!ok)
        return fail(QStringLiteral("The data could not be protected."));
    // `blob` is assigned only after every step succeeded, so the caller's buffer is unchanged on
    // failure.
    blob = out;
    return true;
}

bool DataProtection::unprotect(const QByteArray &blob, QByteArray &plain)
{
    // A blob for an empty secret is exactly 32 bytes. Anything shorter, or not starting with the
    // marker, is rejected before the key is read.
    if (blob.size() < MarkerSize + NonceSize + TagSize || !blob.startsWith(Marker))
        return false;
    KeyBytes key;
    if (readKey(QFile::encodeName(keyFilePath()), key) != KeyRead::Ok)
        return false;

    const auto *bytes = reinterpret_cast<const unsigned char *>(blob.constData());
    const unsigned char *nonce = bytes + MarkerSize;
    const unsigned char *cipherText = nonce + NonceSize;
    // For a 42-byte blob, cipherSize = 42 − 4 − 12 − 16 = 10.
    const int cipherSize = int(blob.size()) - MarkerSize - NonceSize - TagSize;
    // The tag is handed over through a non-const pointer; copy it rather than cast.
    std::array<unsigned char, TagSize> tag {};
    std::copy(cipherText + cipherSize, cipherText + cipherSize + TagSize, tag.begin());

    QByteArray out(cipherSize, Qt::Uninitialized);
    auto *outBytes = reinterpret_cast<unsigned char *>(out.data());
    CipherContext context(EVP_CIPHER_CTX_new());
    int length = 0;
    int finalLength = 0;
    // The expected tag must be set before `EVP_DecryptFinal_ex`, which fails when the tag does not
    // match the key, nonce, marker and ciphertext.
    const bool ok = context
        && EVP_DecryptInit_ex2(context.get(), EVP_aes_256_gcm(), key.bytes.data(), nonce, nullptr)
            == 1
        && EVP_DecryptUpdate(context.get(), nullptr, &length, bytes, MarkerSize) == 1
        && EVP_DecryptUpdate(context.get(), outBytes, &length, cipherText, cipherSize) == 1
        && EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_TAG, TagSize, tag.data()) == 1
        && EVP_DecryptFinal_ex(context.get(), outBytes + length, &finalLength) == 1;
    if (!ok) {
        // The bytes already decrypted are wiped, so a blob that fails to verify leaves no partial
        // plaintext behind.
        OPENSSL_cleanse(out.data(), size_t(out.size()));
        return false;
    }
    plain = out;
    return true;
}

} // namespace kestravo::platform
