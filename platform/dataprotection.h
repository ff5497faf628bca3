#pragma once

#include <QByteArray>
#include <QString>

namespace kestravo::platform {

// Per-user protection of short secrets (stored site passwords): AES-256-GCM under a random
// key that belongs to this user alone, kept in $XDG_DATA_HOME/Kestravo/protection.key
// (mode 0600 in a 0700 folder, made on first use).
//
// A blob is the format marker "KVP1", a 12-byte random nonce, the ciphertext and the
// 16-byte tag; the marker is authenticated with the data. A blob made under another key,
// altered or cut short fails to open.
class DataProtection
{
public:
    static QString keyFilePath();

    // Makes the key when there is none yet. Fails (with a reason, never the secret) when
    // the key cannot be made or read; an unusable key file is left as it is.
    static bool protect(const QByteArray &plain, QByteArray &blob, QString *errorText = nullptr);

    // Never makes a key. plain is changed only on success.
    static bool unprotect(const QByteArray &blob, QByteArray &plain);
};

} // namespace kestravo::platform
