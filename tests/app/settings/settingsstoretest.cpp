/*
 * Tests SettingsStore loading and saving the program settings and the site records in a settings
 * hive file inside temporary user folders. load and save wrap LoadSettings and SaveSettings.
 * storedHive writes layouts straight into the hive, which lets tests build layouts that a save
 * never produces. The cases cover first-start defaults, values stored as dwords, renumbering of
 * site keys, badly typed values, older Base64 passwords, protected passwords, the start-at-logon
 * entry, a save that fails partway and a corrupt file. TearDown removes any rename override a test
 * installed.
 */
#include "settingsstore.h"

#include "atomicfile.h"
#include "dataprotection.h"
#include "settingshive.h"
#include "tempuserfolders.h"
#include "testfiles.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <climits>
#include <memory>
#include <tuple>

namespace {

using kestravo::platform::AtomicFile;
using kestravo::platform::DataProtection;
using kestravo::platform::SettingsHive;
using Status = SettingsHive::Status;

// Keys are addressed by backslash-separated path strings, and site subkeys sit under SitesKey.
const QString KestravoKey = QStringLiteral("Software\\Kestravo");
const QString SitesKey = QStringLiteral("Software\\Kestravo\\Sites");
const QString Caption = QStringLiteral("Orvessant Kestravo");

// Bundles the six settings so one comparison checks them all, in the order the expected tuples
// list them.
auto asTuple(const KestravoSettings &s)
{
    return std::make_tuple(s.SelectedSite, s.ConnectTimeout, s.StartReboot, s.MinimizeTray,
        s.SitesSession, s.SitesStartup);
}

// Every path field is derived from the name, so each site differs in every field. The password
// defaults to empty.
SiteRecord makeSite(const std::string &name, const std::string &password = {})
{
    SiteRecord site;
    site.Name = name;
    site.Host = name + ".example.net";
    site.Port = "57400";
    site.Username = "admin";
    site.Password = password;
    site.TLS_CA = "/etc/pki/" + name + "/ca.pem";
    site.TLS_Cert = "/etc/pki/" + name + "/cert.pem";
    site.TLS_Key = "/etc/pki/" + name + "/key.pem";
    return site;
}

// Client and ResultTree are left out; tests check them separately.
auto fields(const SiteRecord &s)
{
    return std::make_tuple(
        s.Name, s.Host, s.Port, s.Username, s.Password, s.TLS_CA, s.TLS_Cert, s.TLS_Key);
}

// Base64 with a CR LF after every 76 characters, as older stores wrote passwords.
QString olderForm(const QByteArray &password)
{
    // For example, 100 bytes encode to 136 characters, which come out as a 76-character line, a CR
    // LF, then the remaining 60 characters.
    const QByteArray encoded = password.toBase64();
    QString text;
    for (qsizetype i = 0; i < encoded.size(); i += 76) {
        if (i)
            text += QStringLiteral("\r\n");
        text += QString::fromLatin1(encoded.mid(i, 76));
    }
    return text;
}

class SettingsStoreTest : public testing::Test
{
protected:
    // The rename hook is static and process-wide. Resetting it with an empty function keeps a
    // failing test's override from reaching later tests.
    void TearDown() override { AtomicFile::setRenameFunction({}); }

    struct Loaded
    {
        KestravoSettings settings;
        std::vector<std::unique_ptr<SiteRecord>> sites;
    };

    static Loaded load()
    {
        // LoadSettings hands back raw pointers, and wrapping them in unique_ptr frees them when
        // Loaded goes away.
        Loaded loaded;
        loaded.settings.ConnectTimeout = -12345; // LoadSettings must set every setting
        std::vector<SiteRecord *> sites;
        SettingsStore::LoadSettings(loaded.settings, sites);
        for (SiteRecord *site : sites)
            loaded.sites.emplace_back(site);
        return loaded;
    }

    // sites is taken by value, so the pointers point into this local copy and stay valid for the
    // whole call.
    static bool save(
        const KestravoSettings &settings, std::vector<SiteRecord> sites, QString *reason = nullptr)
    {
        std::vector<SiteRecord *> pointers;
        for (SiteRecord &site : sites)
            pointers.push_back(&site);
        return SettingsStore::SaveSettings(settings, pointers, Caption, reason);
    }

    // A hive with the Sites key, for stored layouts that SaveSettings never writes.
    static SettingsHive storedHive()
    {
        // Starts from whatever is already on disk, which in fresh folders is nothing. The hive is
        // returned uncommitted, so callers add to it and commit.
        SettingsHive hive;
        hive.load();
        hive.createKey(SitesKey);
        return hive;
    }

    // Declared first so that hivePath and entryPath are computed after the temporary folders
    // exist.
    TempUserFolders folders;
    QString hivePath = SettingsHive::defaultFilePath();
    QString entryPath
        = QString::fromStdString(folders.config) + "/autostart/" + Caption + ".desktop";
};

TEST_F(SettingsStoreTest, FirstStartGivesDefaultsAndWritesNothing)
{
    const Loaded loaded = load();
    // The defaults are a connect timeout of 20, SitesSession and SitesStartup set to 1, and
    // everything else 0.
    EXPECT_EQ(asTuple(loaded.settings), std::make_tuple(0, 20, 0, 0, 1, 1));
    EXPECT_TRUE(loaded.sites.empty());
    // Loading writes nothing: the config folder stays empty and the data folder is never created.
    EXPECT_EQ(QDir(QString::fromStdString(folders.config))
                  .entryList(QDir::NoDotAndDotDot | QDir::AllEntries),
        QStringList());
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(folders.data)));

    ASSERT_TRUE(save(KestravoSettings(), {}));
    EXPECT_TRUE(QFileInfo::exists(hivePath));
    // StartReboot is 0 by default, so saving writes the hive but no autostart entry.
    EXPECT_FALSE(QFileInfo::exists(entryPath));
}

TEST_F(SettingsStoreTest, SettingsAreStoredAsDwordsAndTakenAsStored)
{
    // Includes negatives and the int extremes, which the store must keep through a 32-bit dword.
    const KestravoSettings cases[] = {
        { 0, 0, 0, 0, 0, 0 },
        { -1, 10000, 1, 1, 0, 0 },
        { 57, 1, 0, 7, -3, 2 },
        { INT_MIN, INT_MAX, 0, INT_MIN, INT_MAX, -1 },
    };
    for (const KestravoSettings &stored : cases) {
        SCOPED_TRACE(stored.SelectedSite);
        ASSERT_TRUE(save(stored, {}));
        EXPECT_EQ(asTuple(load().settings), asTuple(stored));

        SettingsHive hive;
        hive.load();
        quint32 raw = 0;
        ASSERT_EQ(hive.getDword(KestravoKey, "SelectedSite", raw), Status::Success);
        // The raw dword is the value cast to unsigned, so -1 reads back as 4294967295.
        EXPECT_EQ(raw, quint32(stored.SelectedSite));
    }
}

TEST_F(SettingsStoreTest, SitesRoundTripInOrderAsSite0Onwards)
{
    std::vector<SiteRecord> sites;
    // Odd-numbered sites get a password and even-numbered ones an empty one.
    for (int i = 0; i < 12; ++i)
        sites.push_back(
            makeSite("site " + std::to_string(i), i % 2 ? "pw" + std::to_string(i) : ""));
    sites[3].Name = "R\xc3\xa9seau \xe2\x82\xac \xf0\x9f\x9b\xb0"; // outside the BMP as well
    // An empty TLS_CA must come back empty.
    sites[4].TLS_CA.clear();
    KestravoSettings settings;
    settings.SelectedSite = 11;
    ASSERT_TRUE(save(settings, sites));

    SettingsHive hive;
    ASSERT_EQ(hive.load(), SettingsHive::LoadOutcome::Loaded);
    QStringList keys;
    QString key;
    // Enumeration stops at the first index that is not Success. Both lists are sorted because
    // enumeration order is not part of the contract.
    for (int i = 0; hive.enumKey(SitesKey, i, key) == Status::Success; ++i)
        keys << key;
    keys.sort();
    QStringList expected;
    for (int i = 0; i < 12; ++i)
        expected << QStringLiteral("Site%1").arg(i);
    expected.sort();
    EXPECT_EQ(keys, expected);

    const Loaded loaded = load();
    EXPECT_EQ(loaded.settings.SelectedSite, 11);
    ASSERT_EQ(loaded.sites.size(), sites.size());
    for (size_t i = 0; i < sites.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(fields(*loaded.sites[i]), fields(sites[i]));
        // Loaded sites never carry a client or a result tree.
        EXPECT_EQ(loaded.sites[i]->Client, nullptr);
        EXPECT_EQ(loaded.sites[i]->ResultTree, nullptr);
    }
}

TEST_F(SettingsStoreTest, SubkeysOfAnyNameLoadNumberedFirstAndSaveAsSite0Onwards)
{
    {
        SettingsHive hive = storedHive();
        // The names mix exact SiteN keys, other letter cases, a leading zero, a number too large
        // for any integer type, and names with no number.
        for (const char *name : { "zeta", "Site10", "site2", "Site0", "alpha", "Site1", "SITE003",
                 "Site", "Site1x", "Site99999999999999999999" }) {
            hive.createKey(SitesKey + "\\" + name);
            hive.setString(SitesKey + "\\" + name, "Name", name);
        }
        ASSERT_TRUE(hive.commit());
    }
    // Numbered names come first, by value: SITE003 reads as 3 and so sorts before Site10, and the
    // oversized number sorts last among them. Names without a number follow.
    const std::vector<std::string> order = { "Site0", "Site1", "site2", "SITE003", "Site10",
        "Site99999999999999999999", "alpha", "Site", "Site1x", "zeta" };
    auto names = [](const Loaded &loaded) {
        std::vector<std::string> result;
        for (const auto &site : loaded.sites)
            result.push_back(site->Name);
        return result;
    };
    Loaded first = load();
    EXPECT_EQ(names(first), order);

    std::vector<SiteRecord> sites;
    for (const auto &site : first.sites)
        sites.push_back(*site);
    // A save renumbers the sites as Site0 onwards, in loaded order.
    ASSERT_TRUE(save(first.settings, sites));
    SettingsHive hive;
    hive.load();
    for (size_t i = 0; i < order.size(); ++i) {
        QString name;
        ASSERT_EQ(hive.getString(SitesKey + QStringLiteral("\\Site%1").arg(i), "Name", name),
            Status::Success);
        EXPECT_EQ(name.toStdString(), order[i]);
    }
    // The old key zeta is gone, so a save replaces the subkeys rather than adding beside them.
    EXPECT_FALSE(hive.keyExists(SitesKey + "\\zeta"));
    EXPECT_EQ(names(load()), order);
}

TEST_F(SettingsStoreTest, MissingTooLongOrOtherTypedValuesLeaveDefaultsAndEmptyFields)
{
    {
        SettingsHive hive = storedHive();
        // A string "45" and a binary SitesStartup are ignored and keep their defaults. Only the
        // dword MinimizeTray, set to 1, is taken.
        hive.setString(KestravoKey, "ConnectTimeout", "45");
        hive.setBinary(KestravoKey, "SitesStartup", QByteArray(4, '\0'));
        hive.setDword(KestravoKey, "MinimizeTray", 1);
        // A subkey with no values still loads, as a site with every field empty.
        hive.createKey(SitesKey + "\\Empty");
        const QString odd = SitesKey + "\\Odd";
        hive.createKey(odd);
        hive.setDword(odd, "Host", 1);
        hive.setBinary(odd, "Name", "name");
        // 519 characters are kept and 520 are dropped, which places the length limit between the
        // two.
        hive.setString(odd, "Port", QString(519, '7'));
        hive.setString(odd, "Username", QString(520, 'u'));
        // The embedded zero cuts the string, leaving "ca".
        hive.setString(odd, "TLS_CA", QString::fromUtf8("ca\0tail", 7));
        hive.setDword(odd, "Password", 5);
        ASSERT_TRUE(hive.commit());
    }
    const Loaded loaded = load();
    EXPECT_EQ(asTuple(loaded.settings), std::make_tuple(0, 20, 0, 1, 1, 1));
    ASSERT_EQ(loaded.sites.size(), 2u);
    EXPECT_EQ(fields(*loaded.sites[0]), fields(SiteRecord()));
    const SiteRecord &odd = *loaded.sites[1];
    EXPECT_EQ(odd.Host, "");
    EXPECT_EQ(odd.Name, "");
    EXPECT_EQ(odd.Port, std::string(519, '7'));
    EXPECT_EQ(odd.Username, "");
    EXPECT_EQ(odd.TLS_CA, "ca");
    EXPECT_EQ(odd.Password, "");
}

TEST_F(SettingsStoreTest, OlderBase64PasswordsReadByTheOldRulesAndAreStoredProtected)
{
    // 260 bytes cycling a to z, so any truncation shows in the content as well as the length.
    QByteArray bytes260;
    for (int i = 0; i < 260; ++i)
        bytes260.append(char('a' + i % 26));
    struct Case
    {
        const char *what;
        QString stored;
        std::string password;
    };
    // By these rules, characters outside the Base64 alphabet are skipped and a lone final
    // character is dropped. Exactly 260 bytes are kept, but anything longer stops at 258. Decoding
    // ends at a zero byte.
    const Case cases[] = {
        { "no padding", "c2VjcmV0", "secret" },
        { "two '='", "c2VjcmV0MQ==", "secret1" },
        { "one '='", "c2VjcmV0MTI=", "secret12" },
        { "line breaks", olderForm(QByteArray(100, 'p')), std::string(100, 'p') },
        { "other characters", QString::fromUtf8("c2V*jc!m V0\t\xe2\x82\xac"), "secret" },
        { "lone last character", "c2VjcmV0M", "secret" },
        { "exactly 260 bytes", olderForm(bytes260), bytes260.toStdString() },
        { "261 bytes stop at 258", olderForm(bytes260 + "z"), bytes260.left(258).toStdString() },
        { "300 bytes stop at 258", olderForm(QByteArray(300, 'a')), std::string(258, 'a') },
        { "zero byte ends it", QString::fromLatin1(QByteArray("ab\0cd", 5).toBase64()), "ab" },
        { "UTF-8", QString::fromLatin1(QByteArray("p\xc3\xa4ss").toBase64()), "p\xc3\xa4ss" },
        { "empty", "", "" },
        { "padding only", "====", "" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets its own temporary folders, so neither the hive nor the key file carries
        // over between cases.
        TempUserFolders own;
        {
            SettingsHive hive = storedHive();
            hive.createKey(SitesKey + "\\Site0");
            hive.setString(SitesKey + "\\Site0", "Password", c.stored);
            ASSERT_TRUE(hive.commit());
        }
        Loaded loaded = load();
        ASSERT_EQ(loaded.sites.size(), 1u);
        EXPECT_EQ(loaded.sites[0]->Password, c.password);

        ASSERT_TRUE(save(loaded.settings, { *loaded.sites[0] }));
        SettingsHive hive;
        hive.load();
        QByteArray blob;
        QString text;
        // After a resave, an empty password stays a string and any other password becomes a binary
        // protected blob; both read back unchanged.
        if (c.password.empty())
            EXPECT_EQ(hive.getString(SitesKey + "\\Site0", "Password", text), Status::Success);
        else
            EXPECT_EQ(hive.getBinary(SitesKey + "\\Site0", "Password", blob), Status::Success);
        EXPECT_EQ(load().sites[0]->Password, c.password);
    }
}

TEST_F(SettingsStoreTest, PasswordsAreNeverStoredInTheClear)
{
    const std::string secret = "s3cret-Pa55w\xc3\xb6rd";
    // The prompt marker is protected like any other password, which is why Site1 holds a binary
    // blob; only the empty password stays a string.
    ASSERT_TRUE(save(
        {}, { makeSite("a", secret), makeSite("b", PasswordPromptMarker), makeSite("c", "") }));

    const QByteArray file = ReadTestFile(hivePath);
    // The file must hold the secret neither raw nor Base64-encoded.
    EXPECT_FALSE(file.contains(QByteArray::fromStdString(secret)));
    EXPECT_FALSE(file.contains(QByteArray::fromStdString(secret).toBase64()));
    SettingsHive hive;
    hive.load();
    QByteArray blob;
    EXPECT_EQ(hive.getBinary(SitesKey + "\\Site0", "Password", blob), Status::Success);
    EXPECT_EQ(hive.getBinary(SitesKey + "\\Site1", "Password", blob), Status::Success);
    // Prefilled with "x", so the string read has to overwrite it.
    QString empty = "x";
    EXPECT_EQ(hive.getString(SitesKey + "\\Site2", "Password", empty), Status::Success);
    EXPECT_TRUE(empty.isEmpty());

    const Loaded loaded = load();
    ASSERT_EQ(loaded.sites.size(), 3u);
    EXPECT_EQ(loaded.sites[0]->Password, secret);
    EXPECT_EQ(loaded.sites[1]->Password, PasswordPromptMarker);
    EXPECT_EQ(loaded.sites[2]->Password, "");
}

TEST_F(SettingsStoreTest, APasswordProtectedUnderAnotherKeyReadsEmpty)
{
    ASSERT_TRUE(save({}, { makeSite("a", "secret") }));
    ASSERT_TRUE(QFile::remove(DataProtection::keyFilePath()));
    QByteArray blob;
    // Protecting a value after the key file is removed leaves a different key on disk, so the
    // saved blob no longer reads. The site then loads with an empty password and every other field
    // intact.
    ASSERT_TRUE(DataProtection::protect("new key", blob));

    const Loaded loaded = load();
    ASSERT_EQ(loaded.sites.size(), 1u);
    SiteRecord expected = makeSite("a");
    EXPECT_EQ(fields(*loaded.sites[0]), fields(expected));
}

TEST_F(SettingsStoreTest, TheStartAtLogonEntryFollowsStartReboot)
{
    // An unrelated autostart entry must survive both saves.
    const QString other = QString::fromStdString(folders.config) + "/autostart/other.desktop";
    WriteTestFile(other, "[Desktop Entry]\n");
    KestravoSettings settings;
    settings.StartReboot = 1;
    ASSERT_TRUE(save(settings, {}));
    const QByteArray entry = ReadTestFile(entryPath);
    // The Exec line quotes this program's own path.
    EXPECT_TRUE(
        entry.contains("\nExec=\"" + QCoreApplication::applicationFilePath().toUtf8() + "\"\n"))
        << entry.toStdString();

    settings.StartReboot = 0;
    ASSERT_TRUE(save(settings, {}));
    EXPECT_FALSE(QFileInfo::exists(entryPath));
    // Saving again with the entry already gone still succeeds and leaves the other entry alone.
    ASSERT_TRUE(save(settings, {}));
    EXPECT_TRUE(QFileInfo::exists(other));
}

TEST_F(SettingsStoreTest, AnInterruptedSaveKeepsThePreviousFileWhole)
{
    ASSERT_TRUE(save({}, { makeSite("a", "pa"), makeSite("b"), makeSite("c") }));
    const QByteArray before = ReadTestFile(hivePath);

    // Every rename fails with ENOSPC, so the finished temporary file can never replace the hive.
    AtomicFile::setRenameFunction([](const char *, const char *) {
        errno = ENOSPC;
        return -1;
    });
    KestravoSettings changed;
    changed.StartReboot = 1;
    changed.ConnectTimeout = 99;
    QString reason;
    EXPECT_FALSE(save(changed, {}, &reason));
    EXPECT_FALSE(reason.isEmpty());
    AtomicFile::setRenameFunction({});

    // The old file is byte-identical, no entry was made, and loading still gives the earlier
    // timeout, sites and password.
    EXPECT_EQ(ReadTestFile(hivePath), before);
    EXPECT_FALSE(QFileInfo::exists(entryPath));
    const Loaded loaded = load();
    EXPECT_EQ(loaded.settings.ConnectTimeout, 20);
    ASSERT_EQ(loaded.sites.size(), 3u);
    EXPECT_EQ(loaded.sites[0]->Password, "pa");
}

TEST_F(SettingsStoreTest, APasswordThatCannotBeProtectedSavesNothing)
{
    ASSERT_TRUE(save({}, { makeSite("a") }));
    const QByteArray before = ReadTestFile(hivePath);
    // A key file with unusable content makes protecting site b's password fail.
    WriteTestFile(DataProtection::keyFilePath(), "unusable");

    KestravoSettings changed;
    changed.StartReboot = 1;
    QString reason;
    EXPECT_FALSE(save(changed, { makeSite("a"), makeSite("b", "hunter2") }, &reason));
    // The reason names the site in quotes and never the password.
    EXPECT_TRUE(reason.contains("\"b\"")) << reason.toStdString();
    EXPECT_FALSE(reason.contains("hunter2"));
    EXPECT_EQ(ReadTestFile(hivePath), before);
    // Nothing is written at all, not even the StartReboot change's entry.
    EXPECT_FALSE(QFileInfo::exists(entryPath));
}

TEST_F(SettingsStoreTest, ACorruptFileIsKeptAsideAndTheDefaultsApply)
{
    WriteTestFile(hivePath, "{ not quite");
    const Loaded loaded = load();
    EXPECT_EQ(asTuple(loaded.settings), asTuple(KestravoSettings()));
    EXPECT_TRUE(loaded.sites.empty());
    const QStringList aside
        = QDir(QFileInfo(hivePath).absolutePath()).entryList({ "settings.json.corrupt-*" });
    ASSERT_EQ(aside.size(), 1);
    const QString asidePath = QFileInfo(hivePath).absolutePath() + "/" + aside[0];
    EXPECT_EQ(ReadTestFile(asidePath), "{ not quite");

    ASSERT_TRUE(save({}, { makeSite("a") }));
    EXPECT_EQ(load().sites.size(), 1u);
    // A later save writes a new hive and leaves the copy kept aside untouched.
    EXPECT_EQ(ReadTestFile(asidePath), "{ not quite");
}

TEST_F(SettingsStoreTest, DeletingEverySiteLeavesAnEmptySitesKey)
{
    ASSERT_TRUE(save({}, { makeSite("a"), makeSite("b") }));
    ASSERT_TRUE(save({}, {}));
    SettingsHive hive;
    hive.load();
    // The Sites key itself remains, with no subkeys.
    EXPECT_TRUE(hive.keyExists(SitesKey));
    QString name;
    EXPECT_EQ(hive.enumKey(SitesKey, 0, name), Status::NoMoreItems);
    EXPECT_TRUE(load().sites.empty());
}

} // namespace
