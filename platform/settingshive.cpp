/*
 * Keeps a tree of keys and typed values in memory and saves it as one JSON file. load reads the
 * file through RegularFile, checks its format name and version, and builds a fresh Key tree
 * through fromJson and valueFromJson. A file that cannot be read is moved aside by keepAside, and
 * if even the move fails the hive is blocked and commit refuses to write. Keys are reached by
 * backslash-separated paths through findKey, with names compared without regard to case. The get,
 * set and delete methods change only the tree, and nothing reaches the disk until commit writes
 * the whole tree.
 */
#include "settingshive.h"

#include "atomicfile.h"
#include "regularfile.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>
#include <QStringList>

#include <algorithm>
#include <cmath>
#include <unordered_set>

namespace kestravo::platform {

// One named value. Only the member that matches type carries data; the other two stay empty or
// zero.
struct SettingsHive::Value
{
    QString name;
    Type type = Type::Sz;
    quint32 dword = 0;
    QString text {};
    QByteArray bytes {};
};

// A node of the tree that owns its subkeys outright. The root node has an empty name.
struct SettingsHive::Key
{
    QString name;
    std::vector<Value> values;
    std::vector<std::unique_ptr<Key>> subkeys; // ordered by name, without regard to case

    // The comparator for lower_bound; it uses the same case-insensitive order the subkeys are kept
    // in.
    static bool nameLess(const std::unique_ptr<Key> &key, const QString &name)
    {
        return QString::compare(key->name, name, Qt::CaseInsensitive) < 0;
    }

    std::vector<std::unique_ptr<Key>>::const_iterator position(const QString &childName) const
    {
        // A binary search for the first subkey not less than the name. That is either the match or
        // the place where the name would be inserted.
        return std::lower_bound(subkeys.begin(), subkeys.end(), childName, nameLess);
    }

    Key *child(const QString &childName) const
    {
        const auto it = position(childName);
        // lower_bound gives only a position, so equality is still tested. An absent "b" would land
        // on "C", for example.
        if (it == subkeys.end() || QString::compare((*it)->name, childName, Qt::CaseInsensitive))
            return nullptr;
        return it->get();
    }

    // Null when a subkey of that name exists already.
    Key *addChild(const QString &childName)
    {
        const auto it = position(childName);
        if (it != subkeys.end() && !QString::compare((*it)->name, childName, Qt::CaseInsensitive))
            return nullptr;
        auto key = std::make_unique<Key>();
        key->name = childName;
        // Inserting at the lower_bound position keeps the subkeys sorted without a later sort.
        return subkeys.insert(it, std::move(key))->get();
    }

    std::vector<Value>::iterator value(const QString &valueName)
    {
        // Values stay in insertion order, so finding one is a linear case-insensitive scan.
        return std::find_if(values.begin(), values.end(), [&](const Value &v) {
            return !QString::compare(v.name, valueName, Qt::CaseInsensitive);
        });
    }
};

namespace {

// Written into every saved file and required on load together with FormatVersion. A file with any
// other name or version is refused and kept aside.
const QString FormatName = QStringLiteral("Kestravo settings hive");
constexpr int FormatVersion = 1;

// Names equal without regard to case hash alike: the hash runs over the case-folded code
// points, which is what QString::compare folds before it compares.
struct CaseInsensitiveHash
{
    size_t operator()(const QString &name) const
    {
        // Folding each code point before combining makes "Ab" and "aB" fold to "ab" and so hash
        // alike, which the equality functor below needs.
        size_t hash = 0;
        for (const char32_t point : name.toUcs4())
            hash = hash * 31 + QChar::toCaseFolded(point);
        return hash;
    }
};

struct CaseInsensitiveEqual
{
    bool operator()(const QString &a, const QString &b) const
    {
        return !QString::compare(a, b, Qt::CaseInsensitive);
    }
};

// An empty path means the root and splits into no parts. Otherwise the path splits on backslashes,
// and an empty component or one longer than MaxKeyNameLength makes the whole path invalid. For
// example, "Software\Kestravo" gives two parts, while "Software\" and "a\\b" (two backslashes in a
// row) fail.
bool splitPath(const QString &keyPath, QStringList &parts)
{
    parts.clear();
    if (keyPath.isEmpty())
        return true;
    parts = keyPath.split(QLatin1Char('\\'));
    return std::none_of(parts.cbegin(), parts.cend(), [](const QString &part) {
        return part.isEmpty() || part.size() > SettingsHive::MaxKeyNameLength;
    });
}

// These are the names in the JSON "type" field. valueFromJson compares against the same strings,
// so saving and loading always agree.
QString typeName(SettingsHive::Type type)
{
    switch (type) {
    case SettingsHive::Type::Dword:
        return QStringLiteral("DWORD");
    case SettingsHive::Type::Binary:
        return QStringLiteral("BINARY");
    case SettingsHive::Type::Sz:
        break;
    }
    // Sz breaks out of the switch to this return, so every enumerator yields a name.
    return QStringLiteral("SZ");
}

} // namespace

QJsonObject SettingsHive::toJson(const Key &key)
{
    QJsonObject object;
    // The root has no name, so its object carries none; commit adds the format name and version
    // beside its values and keys.
    if (!key.name.isEmpty())
        object.insert(QStringLiteral("name"), key.name);
    QJsonArray values;
    for (const Value &value : key.values) {
        QJsonObject entry;
        entry.insert(QStringLiteral("name"), value.name);
        entry.insert(QStringLiteral("type"), typeName(value.type));
        switch (value.type) {
        case Type::Dword:
            // Stored as qint64 so that numbers above 2^31−1 stay positive. 4294967295 saves and
            // loads unchanged.
            entry.insert(QStringLiteral("data"), qint64(value.dword));
            break;
        case Type::Sz:
            entry.insert(QStringLiteral("data"), value.text);
            break;
        case Type::Binary:
            // Binary data is saved as Base64 text, the form that valueFromJson decodes.
            entry.insert(QStringLiteral("data"), QString::fromLatin1(value.bytes.toBase64()));
            break;
        }
        values.append(entry);
    }
    object.insert(QStringLiteral("values"), values);
    QJsonArray keys;
    for (const auto &subkey : key.subkeys)
        keys.append(toJson(*subkey));
    object.insert(QStringLiteral("keys"), keys);
    return object;
}

// A file that does not follow the form in every detail is refused whole rather than half read.
bool SettingsHive::fromJson(const QJsonObject &object, Key &key, QString &error, int depth)
{
    // Far deeper than any real tree; stops a crafted file from exhausting the stack.
    if (depth > 512) {
        error = QStringLiteral("keys nested too deeply");
        return false;
    }
    const QJsonValue values = object.value(QStringLiteral("values"));
    // A missing "values" member is allowed and means no values. Any other non-array kind is an
    // error.
    if (!values.isUndefined() && !values.isArray()) {
        error = QStringLiteral("\"values\" of key \"%1\" is not a list").arg(key.name);
        return false;
    }
    const QJsonArray entries = values.toArray();
    // Names seen so far in this key, so that each value is checked against them in constant
    // time; a scan of the values read before made large keys quadratic to load.
    std::unordered_set<QString, CaseInsensitiveHash, CaseInsensitiveEqual> names;
    names.reserve(size_t(entries.size()));
    key.values.reserve(size_t(entries.size()));
    for (const QJsonValue &entry : entries) {
        Value value;
        if (!valueFromJson(entry, value, error))
            return false;
        // Duplicates are found without regard to case, so "Width" and "width" in one key refuse
        // the file.
        if (!names.insert(value.name).second) {
            error = QStringLiteral("value \"%1\" appears twice in key \"%2\"")
                        .arg(value.name, key.name);
            return false;
        }
        key.values.push_back(std::move(value));
    }
    const QJsonValue keys = object.value(QStringLiteral("keys"));
    if (!keys.isUndefined() && !keys.isArray()) {
        error = QStringLiteral("\"keys\" of key \"%1\" is not a list").arg(key.name);
        return false;
    }
    // The subkeys are read in file order and put in name order once: a file that another
    // tool wrote or a user edited may hold them in any order, and a sorted insert per key
    // made a file in reverse order quadratic to load.
    const QJsonArray subkeys = keys.toArray();
    key.subkeys.reserve(size_t(subkeys.size()));
    for (const QJsonValue &entry : subkeys) {
        // Read before the isObject test. A non-object gives an empty name, and the test below
        // refuses it either way.
        const QString name = entry.toObject().value(QStringLiteral("name")).toString();
        QStringList parts;
        // Exactly one part from splitPath means a non-empty name with no backslash and at most
        // MaxKeyNameLength characters.
        if (!entry.isObject() || !splitPath(name, parts) || parts.size() != 1) {
            error = QStringLiteral("a subkey of \"%1\" has no valid name").arg(key.name);
            return false;
        }
        auto child = std::make_unique<Key>();
        // The name is set before recursing so that errors raised inside the child can name it.
        child->name = name;
        if (!fromJson(entry.toObject(), *child, error, depth + 1))
            return false;
        key.subkeys.push_back(std::move(child));
    }
    const auto nameOrder = [](const std::unique_ptr<Key> &a, const std::unique_ptr<Key> &b) {
        return QString::compare(a->name, b->name, Qt::CaseInsensitive) < 0;
    };
    // Files that are already sorted, such as those commit writes, skip the sort. stable_sort keeps
    // file order among names equal without case, so the duplicate reported below is the later one
    // in the file.
    if (!std::is_sorted(key.subkeys.begin(), key.subkeys.end(), nameOrder))
        std::stable_sort(key.subkeys.begin(), key.subkeys.end(), nameOrder);
    // After sorting, names that are equal without case sit next to each other, so one pass finds
    // any duplicate. The message names the second of the pair.
    const auto twice = std::adjacent_find(key.subkeys.begin(), key.subkeys.end(),
        [](const std::unique_ptr<Key> &a, const std::unique_ptr<Key> &b) {
            return !QString::compare(a->name, b->name, Qt::CaseInsensitive);
        });
    if (twice != key.subkeys.end()) {
        error = QStringLiteral("subkey \"%1\" appears twice in key \"%2\"")
                    .arg((*std::next(twice))->name, key.name);
        return false;
    }
    return true;
}

bool SettingsHive::valueFromJson(const QJsonValue &entry, Value &value, QString &error)
{
    // A non-object entry becomes an empty object, so its name and type read as undefined. The
    // isObject test refuses it first in any case.
    const QJsonObject object = entry.toObject();
    const QJsonValue name = object.value(QStringLiteral("name"));
    const QJsonValue type = object.value(QStringLiteral("type"));
    const QJsonValue data = object.value(QStringLiteral("data"));
    if (!entry.isObject() || !name.isString() || !type.isString()) {
        error = QStringLiteral("a value without name or type");
        return false;
    }
    value.name = name.toString();
    const QString kind = type.toString();
    if (kind == typeName(Type::Dword)) {
        // JSON numbers are doubles, so only whole numbers from 0 through 4294967295 pass; 1.5, −1
        // and 4294967296 fail. Missing or non-numeric data fails isDouble, since the fallback −1
        // alone would not show that.
        const double number = data.toDouble(-1);
        if (!data.isDouble() || number < 0 || number > 4294967295.0
            || number != std::floor(number)) {
            error = QStringLiteral("DWORD value \"%1\" is not a 32-bit number").arg(value.name);
            return false;
        }
        value.type = Type::Dword;
        value.dword = quint32(number);
    } else if (kind == typeName(Type::Sz)) {
        if (!data.isString()) {
            error = QStringLiteral("SZ value \"%1\" is not a text").arg(value.name);
            return false;
        }
        value.type = Type::Sz;
        value.text = data.toString();
    } else if (kind == typeName(Type::Binary)) {
        // Abort mode makes any character outside Base64 fail the decode instead of being skipped.
        const auto decoded = QByteArray::fromBase64Encoding(
            data.toString().toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
        // Non-string data would turn into an empty string that decodes to empty bytes, so isString
        // is tested as well.
        if (!data.isString() || !decoded) {
            error = QStringLiteral("BINARY value \"%1\" is not Base64").arg(value.name);
            return false;
        }
        value.type = Type::Binary;
        value.bytes = *decoded;
    } else {
        error = QStringLiteral("value \"%1\" has the unknown type \"%2\"").arg(value.name, kind);
        return false;
    }
    return true;
}

// Uses the per-user default path. Nothing is read until load is called.
SettingsHive::SettingsHive()
    : SettingsHive(defaultFilePath())
{
}

// Starts with an empty root, so the hive can be used and committed without a load.
SettingsHive::SettingsHive(const QString &filePath)
    : path(filePath)
    , root(std::make_unique<Key>())
{
}

SettingsHive::~SettingsHive() = default;
// A moved-from hive has a null root until load or assignment gives it a new one.
SettingsHive::SettingsHive(SettingsHive &&) noexcept = default;
SettingsHive &SettingsHive::operator=(SettingsHive &&) noexcept = default;

QString SettingsHive::defaultFilePath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
        + QStringLiteral("/Kestravo/settings.json");
}

QString SettingsHive::filePath() const
{
    return path;
}

QString SettingsHive::keptAsidePath() const
{
    return asidePath;
}

QString SettingsHive::loadErrorText() const
{
    return loadError;
}

SettingsHive::LoadOutcome SettingsHive::load()
{
    // Every load starts from an empty tree and clears the previous outcome, so a failed load
    // leaves no settings and no stale error or block.
    root = std::make_unique<Key>();
    asidePath.clear();
    loadError.clear();
    blocked = false;

    const QFileInfo info(path);
    // A dangling symlink does not exist for QFileInfo, yet something is at the path. It goes on to
    // be refused and kept aside rather than treated as a missing file.
    if (!info.exists() && !info.isSymLink())
        return LoadOutcome::NoFile;

    // Anything but a regular file of bounded size is refused without reading it (a named
    // pipe or a device at the path would block or never end) and kept aside like a damaged
    // file.
    QByteArray data;
    std::string readError;
    // encodeName gives the local 8-bit form of the path that the POSIX open takes.
    if (!RegularFile::Read(QFile::encodeName(path).toStdString(), size_t(MaxFileBytes), data,
            readError))
        return keepAside(QString::fromStdString(readError)) ? LoadOutcome::KeptAside
                                                           : LoadOutcome::Blocked;

    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(data, &parseError);
    QString error;
    // Parsed into a separate tree, so a file that fails halfway leaves root empty rather than
    // partly filled.
    auto parsed = std::make_unique<Key>();
    if (parseError.error != QJsonParseError::NoError) {
        error = parseError.errorString();
    } else if (!document.isObject()
        || document.object().value(QStringLiteral("format")).toString() != FormatName
        || document.object().value(QStringLiteral("version")).toInt() != FormatVersion) {
        // A JSON object without exactly this format name and version 1 is refused, even when the
        // rest of its shape is valid.
        error = QStringLiteral("not a settings file of this program");
    } else {
        // The result is not needed here: every failing path in fromJson and valueFromJson sets
        // error, and the test below checks that.
        fromJson(document.object(), *parsed, error);
    }
    if (!error.isEmpty())
        return keepAside(error) ? LoadOutcome::KeptAside : LoadOutcome::Blocked;

    // Only a tree that was read in full replaces the empty root.
    root = std::move(parsed);
    return LoadOutcome::Loaded;
}

bool SettingsHive::keepAside(const QString &reason)
{
    // The reason is kept even when the move succeeds, so loadErrorText can report why the file
    // went aside.
    loadError = reason;
    // UTC to the second gives names such as settings.json.corrupt-<stamp>. When that name is
    // taken, the suffixes -1, -2 and so on are tried.
    const QString stamp
        = QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'"));
    // Up to 1000 names are tried. If all are taken, the loop ends without moving anything and the
    // hive is blocked.
    for (int attempt = 0; attempt < 1000; ++attempt) {
        QString candidate = path + QStringLiteral(".corrupt-") + stamp;
        if (attempt)
            candidate += QLatin1Char('-') + QString::number(attempt);
        const QFileInfo existing(candidate);
        // A dangling link counts as taken, so the rename never replaces it.
        if (existing.exists() || existing.isSymLink())
            continue;
        QString error;
        if (AtomicFile::rename(path, candidate, &error)) {
            asidePath = candidate;
            return true;
        }
        // Only the first free name is tried. A failed rename ends the search and adds its reason.
        loadError += QStringLiteral("; it could not be moved aside: ") + error;
        break;
    }
    // Being blocked stops commit from overwriting a file that could be neither read nor moved
    // aside.
    blocked = true;
    return false;
}

SettingsHive::Key *SettingsHive::findKey(const QString &keyPath) const
{
    QStringList parts;
    // An invalid path finds nothing rather than stopping at a partial match.
    if (!splitPath(keyPath, parts))
        return nullptr;
    Key *key = root.get();
    for (const QString &part : parts) {
        key = key->child(part);
        if (!key)
            return nullptr;
    }
    return key;
}

const SettingsHive::Value *SettingsHive::findValue(
    const QString &keyPath, const QString &valueName) const
{
    Key *key = findKey(keyPath);
    if (!key)
        return nullptr;
    const auto it = key->value(valueName);
    return it == key->values.end() ? nullptr : &*it;
}

bool SettingsHive::keyExists(const QString &keyPath) const
{
    return findKey(keyPath) != nullptr;
}

SettingsHive::Status SettingsHive::createKey(const QString &keyPath)
{
    QStringList parts;
    if (!splitPath(keyPath, parts))
        return Status::InvalidName;
    Key *key = root.get();
    for (const QString &part : parts) {
        Key *next = key->child(part);
        // Existing keys are kept and missing ones are made along the way. addChild cannot return
        // null here, since child has just found no match. An existing path, or the empty root
        // path, also reports success.
        key = next ? next : key->addChild(part);
    }
    return Status::Success;
}

SettingsHive::Status SettingsHive::deleteTree(const QString &keyPath)
{
    QStringList parts;
    // The root itself cannot be deleted, so an empty path is invalid here.
    if (!splitPath(keyPath, parts) || parts.isEmpty())
        return Status::InvalidName;
    const QString last = parts.takeLast();
    Key *parent = findKey(parts.join(QLatin1Char('\\')));
    if (!parent || !parent->child(last))
        return Status::NotFound;
    // child has just found the name, so position gives exactly that entry. Erasing its owner frees
    // the whole subtree below it.
    parent->subkeys.erase(parent->position(last));
    return Status::Success;
}

SettingsHive::Status SettingsHive::enumKey(const QString &keyPath, int index, QString &name) const
{
    const Key *key = findKey(keyPath);
    if (!key)
        return Status::NotFound;
    // Indices follow case-insensitive name order. Counting from 0 until NoMoreItems lists the
    // subkeys alphabetically, but adding or deleting between calls shifts them.
    if (index < 0 || size_t(index) >= key->subkeys.size())
        return Status::NoMoreItems;
    name = key->subkeys[size_t(index)]->name;
    return Status::Success;
}

SettingsHive::Status SettingsHive::getDword(
    const QString &keyPath, const QString &valueName, quint32 &value) const
{
    const Value *found = findValue(keyPath, valueName);
    if (!found)
        return Status::NotFound;
    if (found->type != Type::Dword)
        return Status::WrongType;
    value = found->dword;
    return Status::Success;
}

SettingsHive::Status SettingsHive::getString(
    const QString &keyPath, const QString &valueName, QString &text, qsizetype bufferBytes) const
{
    const Value *found = findValue(keyPath, valueName);
    if (!found)
        return Status::NotFound;
    if (found->type != Type::Sz)
        return Status::WrongType;
    // UTF-16 units and the terminating NUL, as a wide-character buffer would hold them.
    if ((found->text.size() + 1) * qsizetype(sizeof(char16_t)) > bufferBytes)
        return Status::MoreData;
    // Reached only when the text fits with its NUL. For example, five characters need (5 + 1) × 2
    // = 12 bytes, so a 10-byte buffer gets MoreData and text is left as it was.
    text = found->text;
    return Status::Success;
}

SettingsHive::Status SettingsHive::getBinary(
    const QString &keyPath, const QString &valueName, QByteArray &data) const
{
    const Value *found = findValue(keyPath, valueName);
    if (!found)
        return Status::NotFound;
    if (found->type != Type::Binary)
        return Status::WrongType;
    data = found->bytes;
    return Status::Success;
}

SettingsHive::Status SettingsHive::setValue(const QString &keyPath, Value value)
{
    // setValue never creates keys, so the key must already exist, made by createKey or by a load.
    Key *key = findKey(keyPath);
    if (!key)
        return Status::NotFound;
    const auto it = key->value(value.name);
    if (it != key->values.end()) {
        // The first spelling of a name stays, as when an existing value is overwritten.
        value.name = it->name;
        *it = std::move(value);
    } else {
        // New names are appended, so values keep the order they were first set in, which is also
        // the order they are saved in.
        key->values.push_back(std::move(value));
    }
    return Status::Success;
}

SettingsHive::Status SettingsHive::setDword(
    const QString &keyPath, const QString &valueName, quint32 value)
{
    // The designated initializers leave the other data members empty or zero.
    return setValue(keyPath, Value { .name = valueName, .type = Type::Dword, .dword = value });
}

SettingsHive::Status SettingsHive::setString(
    const QString &keyPath, const QString &valueName, const QString &text)
{
    return setValue(keyPath, Value { .name = valueName, .type = Type::Sz, .text = text });
}

SettingsHive::Status SettingsHive::setBinary(
    const QString &keyPath, const QString &valueName, const QByteArray &data)
{
    return setValue(keyPath, Value { .name = valueName, .type = Type::Binary, .bytes = data });
}

SettingsHive::Status SettingsHive::deleteValue(const QString &keyPath, const QString &valueName)
{
    Key *key = findKey(keyPath);
    if (!key)
        return Status::NotFound;
    const auto it = key->value(valueName);
    if (it == key->values.end())
        return Status::NotFound;
    // erase keeps the remaining values in their order.
    key->values.erase(it);
    return Status::Success;
}

bool SettingsHive::commit(QString *errorText)
{
    // Set only by a load that could neither read the file nor move it aside.
    if (blocked) {
        if (errorText) {
            *errorText = QStringLiteral("The settings file %1 could not be read (%2); it is "
                                        "left as it is and nothing was written.")
                             .arg(path, loadError);
        }
        return false;
    }
    // The folder is made before anything is written, since this may be the first save on this
    // system.
    if (!AtomicFile::makeFolder(QFileInfo(path).absolutePath(), true, errorText))
        return false;
    // Each is a whole copy of the settings, left by a save that was killed halfway.
    AtomicFile::removeLeftovers(path);
    // The whole tree is serialized each time, with the format name and version placed beside the
    // root's values and keys, as load requires.
    QJsonObject document = toJson(*root);
    document.insert(QStringLiteral("format"), FormatName);
    document.insert(QStringLiteral("version"), FormatVersion);
    return AtomicFile::write(
        path, QJsonDocument(document).toJson(QJsonDocument::Indented), 0600, errorText);
}

} // namespace kestravo::platform
