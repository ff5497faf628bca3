#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <memory>
#include <vector>

namespace kestravo::platform {

// The per-user settings hive: a tree of keys, each holding subkeys and typed values, kept
// in one JSON file (by default $XDG_CONFIG_HOME/Kestravo/settings.json).
//
// It keeps the read rules callers were written against: key paths use backslashes
// ("Software\Kestravo\Sites"), key and value names compare without regard to case (the
// spelling first written is kept), subkeys enumerate by index in case-insensitive name
// order, and a read is restricted to one type and bounded by the caller's buffer size.
//
// Changes live in memory until commit(), which replaces the file atomically: a crash or a
// failed write at any moment leaves the previous complete file. The file is created 0600
// in a 0700 folder.
class SettingsHive
{
public:
    enum class Type { Dword, Sz, Binary };

    enum class Status {
        Success,
        NotFound, // no such key or value
        WrongType, // the value exists with another type
        MoreData, // the value does not fit the caller's buffer
        NoMoreItems, // enumeration index past the last subkey
        InvalidName, // empty path component, or a key name longer than 255 characters
    };

    enum class LoadOutcome {
        NoFile, // nothing stored yet: the hive is empty
        Loaded, // the file was read whole
        KeptAside, // the file could not be read or parsed, or the path names something
                   // other than a regular file (through a link: its target) or a file over
                   // MaxFileBytes; it was renamed to keptAsidePath() and the hive starts empty
        Blocked, // unreadable and could not be moved aside: the hive is empty and
                 // commit() refuses, so the file is never overwritten
    };

    // A REG_SZ read into this many bytes holds at most 519 UTF-16 characters and the NUL.
    static constexpr qsizetype DefaultStringBufferBytes = 1040;
    static constexpr qsizetype MaxKeyNameLength = 255;
    // Far above any real store; a larger file, or anything but a regular file, is kept aside.
    static constexpr qint64 MaxFileBytes = qint64(256) << 20;

    SettingsHive();
    explicit SettingsHive(const QString &path);
    ~SettingsHive();
    SettingsHive(SettingsHive &&) noexcept;
    SettingsHive &operator=(SettingsHive &&) noexcept;
    SettingsHive(const SettingsHive &) = delete;
    SettingsHive &operator=(const SettingsHive &) = delete;

    // $XDG_CONFIG_HOME/Kestravo/settings.json (~/.config when the variable is unset).
    static QString defaultFilePath();
    QString filePath() const;

    // Replaces the contents in memory with the file's. Never creates or writes the file.
    LoadOutcome load();
    QString keptAsidePath() const;
    // Why the last load() kept the file aside or was blocked.
    QString loadErrorText() const;

    bool keyExists(const QString &keyPath) const;
    // Creates the key and its missing parents; an existing key is fine.
    Status createKey(const QString &keyPath);
    // Deletes the key with everything under it. The empty path (the root) cannot be deleted.
    Status deleteTree(const QString &keyPath);
    // The name of subkey number index (from 0) of keyPath.
    Status enumKey(const QString &keyPath, int index, QString &name) const;

    // Reads leave the output unchanged unless they return Success.
    Status getDword(const QString &keyPath, const QString &valueName, quint32 &value) const;
    Status getString(const QString &keyPath, const QString &valueName, QString &text,
        qsizetype bufferBytes = DefaultStringBufferBytes) const;
    Status getBinary(const QString &keyPath, const QString &valueName, QByteArray &data) const;

    // Sets replace a value of any type under the same name; the key must exist.
    Status setDword(const QString &keyPath, const QString &valueName, quint32 value);
    Status setString(const QString &keyPath, const QString &valueName, const QString &text);
    Status setBinary(const QString &keyPath, const QString &valueName, const QByteArray &data);
    Status deleteValue(const QString &keyPath, const QString &valueName);

    // Writes the whole hive to the file, atomically.
    bool commit(QString *errorText = nullptr);

private:
    struct Value;
    struct Key;

    Key *findKey(const QString &keyPath) const;
    const Value *findValue(const QString &keyPath, const QString &valueName) const;
    Status setValue(const QString &keyPath, Value value);
    bool keepAside(const QString &reason);
    static QJsonObject toJson(const Key &key);
    static bool fromJson(const QJsonObject &object, Key &key, QString &error, int depth = 0);
    static bool valueFromJson(const QJsonValue &entry, Value &value, QString &error);

    QString path;
    std::unique_ptr<Key> root;
    QString asidePath;
    QString loadError;
    bool blocked = false;
};

} // namespace kestravo::platform
