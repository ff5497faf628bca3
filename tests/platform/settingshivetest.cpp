/*
 * These tests drive SettingsHive, a tree of case-insensitive keys holding DWORD, string and binary
 * values, which it keeps in memory and saves as one JSON file. Every test works in the temporary
 * user folders that TempUserFolders sets up. The tests check that nothing reaches disk before
 * commit, and that reads enforce type and size bounds. They also cover a save cut short at rename,
 * leftover temporary files being swept, and a damaged or non-regular file being moved aside.
 * AtomicFile's rename hook is swapped in to make renames fail.
 */
#include "settingshive.h"

#include "atomicfile.h"
#include "tempuserfolders.h"
#include "testfiles.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <functional>

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <future>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace kestravo::platform;

using Status = SettingsHive::Status;
using Outcome = SettingsHive::LoadOutcome;

// Key path used by most tests; backslash separates key names, and several tests look it up in
// other cases to show matching ignores case.
const QString Kestravo = QStringLiteral("Software\\Kestravo");

// Returns the permission bits of the file that path resolves to; the mask keeps setuid, setgid,
// sticky and rwx bits. Any stat failure gives 0, so a missing file never equals an expected mode
// such as 0600.
mode_t modeOf(const QString &path)
{
    // Zero-initialised so no field is read uninitialised on the failure branch.
    struct stat status
    {
    };
    return ::stat(QFile::encodeName(path).constData(), &status) == 0 ? status.st_mode & 07777 : 0;
}

class SettingsHiveTest : public testing::Test
{
protected:
    // Passes an empty function in place of the failing rename hook that some tests install, so no
    // later test inherits it.
    void TearDown() override { AtomicFile::setRenameFunction({}); }

    // Declared before hivePath, so it is constructed first. defaultFilePath is only evaluated
    // afterwards, which is what puts the path under folders.config as the test at 49 expects.
    TempUserFolders folders;
    QString hivePath = SettingsHive::defaultFilePath();
};

TEST_F(SettingsHiveTest, LivesUnderTheUsersConfigFolder)
{
    EXPECT_EQ(hivePath, QString::fromStdString(folders.config) + "/Kestravo/settings.json");
}

TEST_F(SettingsHiveTest, NothingIsWrittenUntilCommit)
{
    SettingsHive hive;
    // With no file yet, load reports NoFile rather than a failure.
    EXPECT_EQ(hive.load(), Outcome::NoFile);
    ASSERT_EQ(hive.createKey(Kestravo), Status::Success);
    ASSERT_EQ(hive.setDword(Kestravo, "SelectedSite", 1), Status::Success);
    // Not even the parent folder exists before commit, so in-memory edits touch nothing on disk.
    EXPECT_FALSE(QFileInfo::exists(QFileInfo(hivePath).absolutePath()));

    ASSERT_TRUE(hive.commit());
    // The saved file is readable only by its owner, and its folder at 64 only by its owner too.
    EXPECT_EQ(modeOf(hivePath), 0600u);
    EXPECT_EQ(modeOf(QFileInfo(hivePath).absolutePath()), 0700u);
}

TEST_F(SettingsHiveTest, NamesCompareWithoutRegardToCaseAndKeepTheFirstSpelling)
{
    SettingsHive hive;
    ASSERT_EQ(hive.createKey(Kestravo), Status::Success);
    EXPECT_TRUE(hive.keyExists("SOFTWARE\\kestravo"));
    // This spelling resolves to the existing key, so "Software" still has exactly one child at 77
    // and 79.
    ASSERT_EQ(hive.createKey("software\\KESTRAVO\\Sites"), Status::Success);
    ASSERT_EQ(hive.setDword("software\\kestravo", "SelectedSite", 3), Status::Success);
    // Overwrites the value 3 with 4, but the stored name stays "SelectedSite" as first written,
    // which the file text at 86 and 87 confirms.
    ASSERT_EQ(hive.setDword(Kestravo, "SELECTEDSITE", 4), Status::Success);

    QString name;
    ASSERT_EQ(hive.enumKey("Software", 0, name), Status::Success);
    EXPECT_EQ(name, "Kestravo");
    EXPECT_EQ(hive.enumKey("Software", 1, name), Status::NoMoreItems);
    quint32 value = 0;
    ASSERT_EQ(hive.getDword(Kestravo, "selectedsite", value), Status::Success);
    EXPECT_EQ(value, 4u);

    ASSERT_TRUE(hive.commit());
    const QByteArray file = ReadTestFile(hivePath);
    EXPECT_TRUE(file.contains("\"SelectedSite\""));
    EXPECT_FALSE(file.contains("SELECTEDSITE"));
}

// Each getter accepts only its own type; a mismatch gives WrongType and a missing name gives
// NotFound.
TEST_F(SettingsHiveTest, ReadsAreRestrictedToTheirType)
{
    SettingsHive hive;
    ASSERT_EQ(hive.createKey(Kestravo), Status::Success);
    hive.setDword(Kestravo, "Dword", 7);
    hive.setString(Kestravo, "Sz", "text");
    hive.setBinary(Kestravo, "Binary", QByteArray("\x01\x00\x02", 3));

    struct Case
    {
        const char *value;
        Status dword, sz, binary;
    };
    const Case cases[] = {
        { "Dword", Status::Success, Status::WrongType, Status::WrongType },
        { "Sz", Status::WrongType, Status::Success, Status::WrongType },
        { "Binary", Status::WrongType, Status::WrongType, Status::Success },
        { "Missing", Status::NotFound, Status::NotFound, Status::NotFound },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.value);
        // Sentinels that differ from the stored data, so a failed read that still wrote its
        // out-parameter would show.
        quint32 dword = 99;
        QString text = "untouched";
        QByteArray bytes = "untouched";
        EXPECT_EQ(hive.getDword(Kestravo, c.value, dword), c.dword);
        EXPECT_EQ(hive.getString(Kestravo, c.value, text), c.sz);
        EXPECT_EQ(hive.getBinary(Kestravo, c.value, bytes), c.binary);
        EXPECT_EQ(dword, c.dword == Status::Success ? 7u : 99u);
        EXPECT_EQ(text, c.sz == Status::Success ? "text" : "untouched");
        EXPECT_EQ(bytes,
            c.binary == Status::Success ? QByteArray("\x01\x00\x02", 3) : QByteArray("untouched"));
    }
    quint32 dword = 0;
    // A missing key gives the same NotFound as a missing value in an existing key.
    EXPECT_EQ(hive.getDword("Software\\Missing", "Dword", dword), Status::NotFound);
}

// Worked numbers for the default bound: 519 characters plus a terminator are 520 UTF-16 units, or
// 1040 bytes. 520 characters need 521 × 2 = 1042 bytes, the size passed at the end.
TEST_F(SettingsHiveTest, AStringReadHoldsAtMost519CharactersIn1040Bytes)
{
    SettingsHive hive;
    ASSERT_EQ(hive.createKey(Kestravo), Status::Success);
    hive.setString(Kestravo, "Fits", QString(519, 'x'));
    hive.setString(Kestravo, "TooLong", QString(520, 'x'));
    hive.setString(Kestravo, "Empty", QString());

    QString text = "untouched";
    // MoreData leaves the out-parameter as it was.
    EXPECT_EQ(hive.getString(Kestravo, "TooLong", text), Status::MoreData);
    EXPECT_EQ(text, "untouched");
    ASSERT_EQ(hive.getString(Kestravo, "Fits", text), Status::Success);
    EXPECT_EQ(text.size(), 519);
    ASSERT_EQ(hive.getString(Kestravo, "Empty", text), Status::Success);
    EXPECT_TRUE(text.isEmpty());
    // A larger buffer takes the longer text.
    EXPECT_EQ(hive.getString(Kestravo, "TooLong", text, 1042), Status::Success);
}

// Order ignores case and compares text, not numbers: "Site10" sorts before "Site2" because '1'
// precedes '2', and "A", "b", "c" interleave whatever their case.
TEST_F(SettingsHiveTest, SubkeysEnumerateByIndexInNameOrder)
{
    SettingsHive hive;
    for (const char *name : { "b", "Site2", "A", "Site10", "c" })
        ASSERT_EQ(hive.createKey(Kestravo + "\\Sites\\" + name), Status::Success);

    QStringList names;
    QString name;
    for (int i = 0; hive.enumKey(Kestravo + "\\Sites", i, name) == Status::Success; ++i)
        names << name;
    EXPECT_EQ(names, QStringList({ "A", "b", "c", "Site10", "Site2" }));
    // An index equal to the count gives NoMoreItems; a missing parent gives NotFound instead.
    EXPECT_EQ(hive.enumKey(Kestravo + "\\Sites", 5, name), Status::NoMoreItems);
    EXPECT_EQ(hive.enumKey(Kestravo + "\\Missing", 0, name), Status::NotFound);
}

TEST_F(SettingsHiveTest, DeletingRemovesAValueOrAWholeTree)
{
    SettingsHive hive;
    ASSERT_EQ(hive.createKey(Kestravo + "\\Sites\\Site0"), Status::Success);
    hive.setString(Kestravo + "\\Sites\\Site0", "Host", "h");
    hive.setDword(Kestravo, "SelectedSite", 0);

    // Value deletion matches case-insensitively; the second delete finds nothing.
    EXPECT_EQ(hive.deleteValue(Kestravo, "selectedsite"), Status::Success);
    EXPECT_EQ(hive.deleteValue(Kestravo, "SelectedSite"), Status::NotFound);
    // Removes the key and all its subkeys but leaves the parent.
    EXPECT_EQ(hive.deleteTree(Kestravo + "\\SITES"), Status::Success);
    EXPECT_FALSE(hive.keyExists(Kestravo + "\\Sites\\Site0"));
    EXPECT_FALSE(hive.keyExists(Kestravo + "\\Sites"));
    EXPECT_TRUE(hive.keyExists(Kestravo));
    EXPECT_EQ(hive.deleteTree(Kestravo + "\\Sites"), Status::NotFound);
    // An empty path is rejected as a name, not reported as missing.
    EXPECT_EQ(hive.deleteTree(QString()), Status::InvalidName);
}

TEST_F(SettingsHiveTest, MalformedPathsAndMissingKeysAreRefused)
{
    SettingsHive hive;
    // Refused: an empty name between two separators, a leading or a trailing separator, and a
    // 256-character name at the top or further down the path.
    for (const QString &path : { QString("a\\\\b"), QString("\\a"), QString("a\\"),
             QString(256, 'k'), "a\\" + QString(256, 'k') })
        EXPECT_EQ(hive.createKey(path), Status::InvalidName) << path.toStdString();
    // 255 characters is accepted, so the limit applies per key name at 255.
    EXPECT_EQ(hive.createKey(QString(255, 'k')), Status::Success);
    // Writing to a missing key fails, and 185 shows it does not create the key.
    EXPECT_EQ(hive.setString("Not\\There", "Host", "h"), Status::NotFound);
    EXPECT_FALSE(hive.keyExists("Not"));
}

// Covers edge values of each type: the largest and smallest DWORD, empty string and binary, and
// data that JSON must escape or encode.
TEST_F(SettingsHiveTest, CommitAndLoadRoundTripEveryType)
{
    const QString sites = Kestravo + "\\Sites\\Site0";
    // The explicit length keeps the leading zero byte and all ten bytes; without it construction
    // would stop at the NUL.
    const QByteArray bytes("\x00\xff\x10 binary", 10);
    // Holds a quote, a backslash and a newline, which the writer must escape, plus multibyte UTF-8
    // sequences.
    const QString text = QString::fromUtf8("h\xc3\xb4te \xe2\x82\xac \"quoted\" \\ \n");
    {
        SettingsHive hive;
        ASSERT_EQ(hive.createKey(sites), Status::Success);
        hive.setDword(Kestravo, "Big", 0xffffffffu);
        hive.setDword(Kestravo, "Zero", 0);
        hive.setString(sites, "Text", text);
        hive.setString(sites, "Empty", QString());
        hive.setBinary(sites, "Bytes", bytes);
        hive.setBinary(sites, "NoBytes", QByteArray());
        ASSERT_TRUE(hive.commit());
    }
    // A new hive after the first is destroyed, so every value read back comes from the file alone.
    SettingsHive hive;
    ASSERT_EQ(hive.load(), Outcome::Loaded);
    quint32 dword = 1;
    ASSERT_EQ(hive.getDword(Kestravo, "Big", dword), Status::Success);
    EXPECT_EQ(dword, 0xffffffffu);
    ASSERT_EQ(hive.getDword(Kestravo, "Zero", dword), Status::Success);
    EXPECT_EQ(dword, 0u);
    QString readText;
    ASSERT_EQ(hive.getString(sites, "Text", readText), Status::Success);
    EXPECT_EQ(readText, text);
    ASSERT_EQ(hive.getString(sites, "Empty", readText), Status::Success);
    EXPECT_TRUE(readText.isEmpty());
    QByteArray readBytes;
    ASSERT_EQ(hive.getBinary(sites, "Bytes", readBytes), Status::Success);
    EXPECT_EQ(readBytes, bytes);
    ASSERT_EQ(hive.getBinary(sites, "NoBytes", readBytes), Status::Success);
    EXPECT_TRUE(readBytes.isEmpty());
}

TEST_F(SettingsHiveTest, AnInterruptedCommitKeepsThePreviousFileWhole)
{
    SettingsHive hive;
    ASSERT_EQ(hive.createKey(Kestravo + "\\Sites\\Site0"), Status::Success);
    ASSERT_TRUE(hive.commit());
    const QByteArray before = ReadTestFile(hivePath);

    int attempts = 0;
    // Each rename fails with EIO, standing for a save cut short between writing the temporary file
    // and moving it over the old one.
    AtomicFile::setRenameFunction([&](const char *, const char *) {
        ++attempts;
        errno = EIO;
        return -1;
    });
    // The in-memory change succeeds; only saving it fails.
    ASSERT_EQ(hive.deleteTree(Kestravo + "\\Sites"), Status::Success);
    QString error;
    EXPECT_FALSE(hive.commit(&error));
    // One attempt shows the rename is not retried.
    EXPECT_EQ(attempts, 1);
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(ReadTestFile(hivePath), before);
    // The half-done temporary file is gone too.
    EXPECT_EQ(QDir(QFileInfo(hivePath).absolutePath()).entryList(QDir::Files),
        QStringList({ "settings.json" }));
}

// A save killed between making its temporary file and renaming it leaves a whole copy of the
// settings beside the file; the next save removes those, and only those.
TEST_F(SettingsHiveTest, ASaveRemovesTheTemporaryFilesOfAKilledSave)
{
    // Only names of exactly the form settings.json. plus six letters or digits, that are plain
    // files in the hive's own folder, count as leftovers.
    SettingsHive hive;
    ASSERT_EQ(hive.createKey(Kestravo), Status::Success);
    ASSERT_TRUE(hive.commit());
    const QDir folder = QFileInfo(hivePath).absoluteDir();
    // Both end in six letters or digits, so both get removed.
    const QStringList leftovers = { "settings.json.098wko", "settings.json.AbC123" };
    // Each breaks the form in one way: five or seven characters, a hyphen, a different base name,
    // or the kept-aside prefix. settings.json itself is the live file.
    const QStringList others = { "settings.json.corrupt-20261216T101010Z", "settings.json.12345",
        "settings.json.1234567", "settings.json.09-wko", "other.json.098wko", "settings.json" };
    // settings.json is skipped because the commit at 253 already wrote it.
    for (const QString &name : leftovers + others) {
        if (name != "settings.json")
            WriteTestFile(folder.filePath(name), "{}");
    }
    // Not plain files of ours: a link and a folder of the same form, and a file of the form
    // in another folder.
    ASSERT_EQ(::symlink(QFile::encodeName(hivePath).constData(),
                  QFile::encodeName(folder.filePath("settings.json.lnk123")).constData()),
        0);
    // A folder with a matching name has to survive.
    ASSERT_TRUE(folder.mkdir("settings.json.dir123"));
    // A matching name one folder up, outside the hive's folder, has to survive.
    const QString elsewhere = QString::fromStdString(folders.config) + "/settings.json.098wko";
    WriteTestFile(elsewhere, "{}");

    ASSERT_EQ(hive.setDword(Kestravo, "SelectedSite", 2), Status::Success);
    ASSERT_TRUE(hive.commit());
    QStringList expected = others;
    expected << "settings.json.lnk123";
    expected.sort();
    // QDir::System widens the listing beyond plain files so the link is counted. Expecting exactly
    // others plus the link proves that precisely the two leftovers went.
    EXPECT_EQ(folder.entryList(QDir::Files | QDir::System, QDir::Name), expected);
    EXPECT_TRUE(folder.exists("settings.json.dir123"));
    EXPECT_TRUE(QFileInfo::exists(elsewhere));
    // Loading afresh shows the sweep left the new save whole.
    SettingsHive again;
    ASSERT_EQ(again.load(), Outcome::Loaded);
    quint32 selected = 0;
    EXPECT_EQ(again.getDword(Kestravo, "SelectedSite", selected), Status::Success);
    EXPECT_EQ(selected, 2u);
}

TEST_F(SettingsHiveTest, AnUnreadableFileIsKeptAsideAndNeverOverwritten)
{
    // Opens the keys array; most cases append one key and close the document.
    const char *valid = R"({"format": "Kestravo settings hive", "version": 1, "keys": [)";
    struct Case
    {
        const char *what;
        QByteArray contents;
    };
    // Duplicate names are found without regard to case, including beyond ASCII, and even when the
    // two entries are not neighbours in the file.
    const Case cases[] = {
        { "not JSON", "\x00\x01garbage" },
        { "empty file", "" },
        { "cut short", QByteArray(valid) + R"({"name": "Software", "values": [)" },
        { "other JSON", R"({"hello": "world"})" },
        { "newer version", R"({"format": "Kestravo settings hive", "version": 2})" },
        { "negative DWORD",
            QByteArray(valid)
                + R"({"name": "a", "values": [{"name": "v", "type": "DWORD", "data": -1}]}]})" },
        { "DWORD too large",
            QByteArray(valid)
                + R"({"name": "a", "values": [{"name": "v", "type": "DWORD", "data": 4294967296}]}]})" },
        { "fractional DWORD",
            QByteArray(valid)
                + R"({"name": "a", "values": [{"name": "v", "type": "DWORD", "data": 1.5}]}]})" },
        { "unknown type",
            QByteArray(valid)
                + R"({"name": "a", "values": [{"name": "v", "type": "QWORD", "data": 1}]}]})" },
        { "BINARY not Base64",
            QByteArray(valid)
                + R"({"name": "a", "values": [{"name": "v", "type": "BINARY", "data": "*!"}]}]})" },
        { "twice the same value",
            QByteArray(valid)
                + R"({"name": "a", "values": [{"name": "v", "type": "SZ", "data": ""}, {"name": "V", "type": "SZ", "data": ""}]}]})" },
        { "twice the same value, in another case beyond ASCII",
            QByteArray(valid)
                + R"({"name": "a", "values": [{"name": "ÄΣ", "type": "SZ", "data": ""}, {"name": "äς", "type": "SZ", "data": ""}]}]})" },
        { "twice the same key", QByteArray(valid) + R"({"name": "a"}, {"name": "A"}]})" },
        { "twice the same key, apart and out of order",
            QByteArray(valid) + R"({"name": "b"}, {"name": "a"}, {"name": "c"}, {"name": "B"}]})" },
        { "key name with a backslash", QByteArray(valid) + R"({"name": "a\\b"}]})" },
        { "key without a name", QByteArray(valid) + R"({"values": []}]})" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Fresh folders per case, so each case's kept-aside copy and new file never meet another
        // case's.
        TempUserFolders own;
        const QString path = SettingsHive::defaultFilePath();
        WriteTestFile(path, c.contents);

        SettingsHive hive;
        ASSERT_EQ(hive.load(), Outcome::KeptAside);
        EXPECT_FALSE(hive.loadErrorText().isEmpty());
        // Even when part of the file parsed before the error, none of it is kept in memory.
        EXPECT_FALSE(hive.keyExists("a"));
        const QString aside = hive.keptAsidePath();
        EXPECT_TRUE(aside.startsWith(path + ".corrupt-")) << aside.toStdString();
        // The moved file keeps its bytes exactly, and 340 shows nothing stays at the original
        // path.
        EXPECT_EQ(ReadTestFile(aside), c.contents);
        EXPECT_FALSE(QFileInfo::exists(path));

        ASSERT_EQ(hive.createKey(Kestravo), Status::Success);
        ASSERT_TRUE(hive.commit());
        // A later commit writes a new file and leaves the kept-aside copy untouched.
        EXPECT_EQ(ReadTestFile(aside), c.contents);
        SettingsHive again;
        EXPECT_EQ(again.load(), Outcome::Loaded);
        EXPECT_TRUE(again.keyExists(Kestravo));
    }
}

TEST_F(SettingsHiveTest, AFileThatCannotBeMovedAsideBlocksEveryCommit)
{
    WriteTestFile(hivePath, "damaged");
    // Every rename fails with EROFS, so the damaged file cannot be moved aside and load reports
    // Blocked.
    AtomicFile::setRenameFunction([](const char *, const char *) {
        errno = EROFS;
        return -1;
    });
    SettingsHive hive;
    EXPECT_EQ(hive.load(), Outcome::Blocked);
    // Cleared before committing, so the refusal below comes from the blocked state, not from the
    // hook.
    AtomicFile::setRenameFunction({});

    ASSERT_EQ(hive.createKey(Kestravo), Status::Success);
    QString error;
    EXPECT_FALSE(hive.commit(&error));
    EXPECT_TRUE(error.contains(hivePath)) << error.toStdString();
    // The damaged file is left exactly as it was.
    EXPECT_EQ(ReadTestFile(hivePath), "damaged");
}

TEST_F(SettingsHiveTest, ALoadedFileKeepsWhatItHeld)
{
    WriteTestFile(hivePath, R"({"format": "Kestravo settings hive", "version": 1, "keys": [
        {"name": "Software", "keys": [{"name": "Kestravo", "values": [
            {"name": "ConnectTimeout", "type": "DWORD", "data": 45},
            {"name": "Note", "type": "SZ", "data": "kept"}]}]}]})");
    SettingsHive hive;
    ASSERT_EQ(hive.load(), Outcome::Loaded);
    quint32 timeout = 0;
    ASSERT_EQ(hive.getDword(Kestravo, "ConnectTimeout", timeout), Status::Success);
    EXPECT_EQ(timeout, 45u);
    QString note;
    EXPECT_EQ(hive.getString(Kestravo, "Note", note), Status::Success);
    EXPECT_EQ(note, "kept");
}

// The file lists subkeys in no order; after load, enumeration is in case-insensitive name order at
// every level.
TEST_F(SettingsHiveTest, SubkeysWrittenInAnyOrderLoadInNameOrder)
{
    WriteTestFile(hivePath, R"({"format": "Kestravo settings hive", "version": 1, "keys": [
        {"name": "Software", "keys": [{"name": "Kestravo", "keys": [
            {"name": "Site2"}, {"name": "c"}, {"name": "A"}, {"name": "Site10"},
            {"name": "b", "keys": [{"name": "z"}, {"name": "Y"}]}]}]}]})");
    SettingsHive hive;
    ASSERT_EQ(hive.load(), Outcome::Loaded);
    const auto names = [&](const QString &keyPath) {
        QStringList found;
        QString name;
        for (int i = 0; hive.enumKey(keyPath, i, name) == Status::Success; ++i)
            found << name;
        return found;
    };
    EXPECT_EQ(names(Kestravo), QStringList({ "A", "b", "c", "Site10", "Site2" }));
    // "B" finds the key stored as "b", whose children "z" and "Y" come back as "Y", "z".
    EXPECT_EQ(names(Kestravo + "\\B"), QStringList({ "Y", "z" }));
    EXPECT_TRUE(hive.keyExists(Kestravo + "\\site10"));
}

// Whatever the settings path names besides a regular file is kept aside unread, as a
// damaged file is, and the next save writes a regular file in its place.
TEST_F(SettingsHiveTest, OnlyARegularFileOfBoundedSizeIsRead)
{
    const QByteArray stored = R"({"format": "Kestravo settings hive", "version": 1, "keys": [
        {"name": "Software", "keys": [{"name": "Kestravo", "values": [
            {"name": "Note", "type": "SZ", "data": "kept"}]}]}]})";
    struct Case
    {
        const char *what;
        std::function<void(const QString &path, const QString &folder)> plant;
        Outcome outcome;
        // The empty default is contained in any text, so the cases that load need no reason.
        const char *reason = ""; // in the load's error text
    };
    const auto link = [](const QString &target, const QString &path) {
        ASSERT_EQ(
            ::symlink(QFile::encodeName(target).constData(), QFile::encodeName(path).constData()),
            0);
    };
    // /dev/zero never ends when read, and a FIFO's open blocks until a writer appears, so both
    // would hang a reader that did not check the file type first.
    const Case cases[] = {
        { "a link to /dev/zero",
            [&](const QString &path, const QString &) { link("/dev/zero", path); },
            Outcome::KeptAside, "not a regular file" },
        { "a named pipe",
            [](const QString &path, const QString &) {
                ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
            },
            Outcome::KeptAside, "not a regular file" },
        { "a link to a named pipe",
            [&](const QString &path, const QString &folder) {
                const QString pipe = folder + "/pipe";
                ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
                link(pipe, path);
            },
            Outcome::KeptAside, "not a regular file" },
        { "a folder", [](const QString &path, const QString &) { ASSERT_TRUE(QDir().mkdir(path)); },
            Outcome::KeptAside, "not a regular file" },
        { "a file one byte over the bound",
            [](const QString &path, const QString &) {
                QFile file(path);
                ASSERT_TRUE(file.open(QIODevice::WriteOnly));
                // Makes a file one byte over MaxFileBytes without writing its data.
                ASSERT_TRUE(file.resize(SettingsHive::MaxFileBytes + 1)); // sparse
            },
            Outcome::KeptAside, "larger than 256 MiB" },
        { "a regular file",
            [&](const QString &path, const QString &) { WriteTestFile(path, stored); },
            Outcome::Loaded },
        { "a link to a regular file",
            [&](const QString &path, const QString &folder) {
                WriteTestFile(folder + "/elsewhere.json", stored);
                link(folder + "/elsewhere.json", path);
            },
            Outcome::Loaded },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        TempUserFolders own;
        const QString path = SettingsHive::defaultFilePath();
        const QString folder = QFileInfo(path).absolutePath();
        // The plants need the folder to exist before they create anything in it.
        ASSERT_TRUE(QDir().mkpath(folder));
        c.plant(path, folder);

        SettingsHive hive;
        // On its own thread, so that an open or read that never ends fails the case instead
        // of stopping the run; a writer's open and close then lets a pipe's reader go.
        auto loading = std::async(std::launch::async, [&hive] { return hive.load(); });
        // Ten seconds is the limit before the case counts as hung.
        if (loading.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
            ADD_FAILURE() << "the load did not return";
            // Both the settings path and the link's target are tried, since either may be the
            // pipe. A non-blocking write open fails when no reader waits, hence the check on fd.
            for (const QString &pipe : { path, folder + "/pipe" }) {
                const int fd = ::open(QFile::encodeName(pipe).constData(), O_WRONLY | O_NONBLOCK);
                if (fd >= 0)
                    ::close(fd);
            }
        }
        // get waits for the thread to finish, which the pipe release above guarantees in the hung
        // case.
        ASSERT_EQ(loading.get(), c.outcome) << hive.loadErrorText().toStdString();
        if (c.outcome == Outcome::Loaded) {
            QString note;
            EXPECT_EQ(hive.getString(Kestravo, "Note", note), Status::Success);
            EXPECT_EQ(note, "kept");
            continue;
        }
        EXPECT_TRUE(hive.loadErrorText().contains(QLatin1String(c.reason)))
            << hive.loadErrorText().toStdString();
        EXPECT_TRUE(hive.keptAsidePath().startsWith(path + ".corrupt-"))
            << hive.keptAsidePath().toStdString();
        // QFileInfo::exists follows links, so isSymLink also catches a dangling link left behind.
        EXPECT_FALSE(QFileInfo::exists(path) || QFileInfo(path).isSymLink());

        ASSERT_EQ(hive.createKey(Kestravo), Status::Success);
        ASSERT_TRUE(hive.setString(Kestravo, "Note", "new") == Status::Success);
        ASSERT_TRUE(hive.commit());
        const QFileInfo written(path);
        // The save wrote a regular file in place of the moved entry rather than writing through a
        // link.
        EXPECT_TRUE(written.isFile() && !written.isSymLink());
        SettingsHive again;
        ASSERT_EQ(again.load(), Outcome::Loaded);
        QString note;
        EXPECT_EQ(again.getString(Kestravo, "Note", note), Status::Success);
        EXPECT_EQ(note, "new");
    }
}

} // namespace
