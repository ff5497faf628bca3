#include "settingsstore.h"

#include "autostartentry.h"
#include "dataprotection.h"
#include "decodeutf8.h"
#include "settingshive.h"

#include <QCoreApplication>
#include <QDebug>

#include <algorithm>
#include <optional>
#include <string_view>

using kestravo::platform::AutostartEntry;
using kestravo::platform::DataProtection;
using kestravo::platform::SettingsHive;

namespace {

const QString KestravoKey = QStringLiteral("Software\\Kestravo");
const QString SitesKey = QStringLiteral("Software\\Kestravo\\Sites");
const QString PasswordValue = QStringLiteral("Password");

struct SettingField
{
    const char *name;
    std::int32_t KestravoSettings::*member;
};
constexpr SettingField SettingFields[] = {
    { "SelectedSite", &KestravoSettings::SelectedSite },
    { "ConnectTimeout", &KestravoSettings::ConnectTimeout },
    { "StartReboot", &KestravoSettings::StartReboot },
    { "MinimizeTray", &KestravoSettings::MinimizeTray },
    { "SitesSession", &KestravoSettings::SitesSession },
    { "SitesStartup", &KestravoSettings::SitesStartup },
};

struct TextField
{
    const char *name;
    std::string SiteRecord::*member;
};
constexpr TextField TextFields[] = {
    { "Name", &SiteRecord::Name },
    { "Host", &SiteRecord::Host },
    { "Port", &SiteRecord::Port },
    { "Username", &SiteRecord::Username },
    { "TLS_CA", &SiteRecord::TLS_CA },
    { "TLS_Cert", &SiteRecord::TLS_Cert },
    { "TLS_Key", &SiteRecord::TLS_Key },
};

// Stored texts are taken as NUL-terminated wide strings, and record texts as
// NUL-terminated UTF-8: a conversion ends at the first NUL.
QString untilNul(const QString &text)
{
    const qsizetype nul = text.indexOf(QChar(0));
    return nul < 0 ? text : text.left(nul);
}

std::string toRecordText(const QString &stored)
{
    return untilNul(stored).toStdString();
}

QString toStoredText(const std::string &text)
{
    return DecodeUtf8(std::string_view(text.c_str()));
}

int base64Digit(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= 'A' && u <= 'Z')
        return u - 'A';
    if (u >= 'a' && u <= 'z')
        return u - 'a' + 26;
    if (u >= '0' && u <= '9')
        return u - '0' + 52;
    if (u == '+')
        return 62;
    if (u == '/')
        return 63;
    return -1;
}

// The older stored form of a password: Base64 as older stores wrote it (line breaks every
// 76 characters, '=' padding). Every character outside the alphabet is skipped; a group of
// four digits gives three bytes, a last group of two or three digits one or two, a lone
// last digit nothing. Decoding stops before the first group that would pass 260 bytes, and
// the password ends at the first zero byte.
std::string decodeOlderPassword(const QString &text)
{
    constexpr qsizetype MaxBytes = 260;
    QByteArray bytes;
    quint32 group = 0;
    int digits = 0;
    auto emitGroup = [&]() {
        const int count = digits * 6 / 8;
        if (bytes.size() + count > MaxBytes)
            return false;
        group <<= 24 - digits * 6;
        for (int i = 0; i < count; ++i)
            bytes.append(char((group >> (16 - 8 * i)) & 0xff));
        group = 0;
        digits = 0;
        return true;
    };
    bool full = false;
    for (const QChar c : untilNul(text)) {
        const int digit = base64Digit(c);
        if (digit < 0)
            continue;
        group = (group << 6) | quint32(digit);
        if (++digits == 4 && !emitGroup()) {
            full = true;
            break;
        }
    }
    if (!full && digits > 0)
        emitGroup();
    const qsizetype zero = bytes.indexOf('\0');
    if (zero >= 0)
        bytes.truncate(zero);
    return bytes.toStdString();
}

// The value's type tells the forms apart: BINARY is the protected form, SZ the older one.
std::string readPassword(const SettingsHive &hive, const QString &key)
{
    QByteArray blob;
    switch (hive.getBinary(key, PasswordValue, blob)) {
    case SettingsHive::Status::Success: {
        QByteArray plain;
        // A blob made under another user's key, or damaged, reads as no password.
        return DataProtection::unprotect(blob, plain) ? plain.toStdString() : std::string();
    }
    case SettingsHive::Status::WrongType: {
        QString text;
        if (hive.getString(key, PasswordValue, text) == SettingsHive::Status::Success)
            return decodeOlderPassword(text);
        return {};
    }
    default:
        return {};
    }
}

// The digits of a "Site<number>" name without leading zeros (empty for zero), or nothing
// for a name of another form.
std::optional<QString> siteNumber(const QString &name)
{
    static const QString prefix = QStringLiteral("Site");
    if (name.size() <= prefix.size() || !name.startsWith(prefix, Qt::CaseInsensitive))
        return std::nullopt;
    const QString digits = name.mid(prefix.size());
    if (!std::all_of(digits.cbegin(), digits.cend(),
            [](QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); }))
        return std::nullopt;
    qsizetype first = 0;
    while (first < digits.size() && digits[first] == QLatin1Char('0'))
        ++first;
    return digits.mid(first);
}

// The subkeys in load order: numbered sites by number (any length of digits), then the
// rest as enumerated. Without this, Site10 would come before Site2 and every start would
// reshuffle the sites and SelectedSite.
QStringList orderedSiteKeys(const SettingsHive &hive)
{
    QStringList names;
    QString name;
    for (int index = 0; hive.enumKey(SitesKey, index, name) == SettingsHive::Status::Success;
         ++index)
        names << name;
    std::stable_sort(names.begin(), names.end(), [](const QString &a, const QString &b) {
        const std::optional<QString> x = siteNumber(a);
        const std::optional<QString> y = siteNumber(b);
        if (!x || !y)
            return x.has_value() && !y.has_value();
        if (x->size() != y->size())
            return x->size() < y->size();
        return *x < *y;
    });
    return names;
}

bool fail(QString *errorText, const QString &text)
{
    if (errorText)
        *errorText = text;
    return false;
}

} // namespace

void SettingsStore::LoadSettings(KestravoSettings &settings, std::vector<SiteRecord *> &Sites)
{
    settings = KestravoSettings();

    SettingsHive hive;
    if (hive.load() == SettingsHive::LoadOutcome::KeptAside) {
        qWarning().noquote() << "The settings file could not be read (" + hive.loadErrorText()
                + "); it was kept as"
                             << hive.keptAsidePath() << "and the defaults apply.";
    }
    if (!hive.keyExists(KestravoKey))
        return;

    for (const SettingField &field : SettingFields) {
        quint32 value = 0;
        if (hive.getDword(KestravoKey, QLatin1String(field.name), value)
            == SettingsHive::Status::Success)
            settings.*field.member = std::int32_t(value);
    }

    if (!hive.keyExists(SitesKey))
        return;
    for (const QString &name : orderedSiteKeys(hive)) {
        const QString key = SitesKey + QLatin1Char('\\') + name;
        auto *site = new SiteRecord;
        for (const TextField &field : TextFields) {
            QString text;
            if (hive.getString(key, QLatin1String(field.name), text)
                == SettingsHive::Status::Success)
                site->*field.member = toRecordText(text);
        }
        site->Password = readPassword(hive, key);
        Sites.push_back(site);
    }
}

bool SettingsStore::SaveSettings(const KestravoSettings &settings,
    const std::vector<SiteRecord *> &Sites, const QString &caption, QString *errorText)
{
    // Values under the keys that are not ours survive the rewrite.
    SettingsHive hive;
    if (hive.load() == SettingsHive::LoadOutcome::Blocked) {
        return fail(errorText,
            QStringLiteral("The settings file %1 cannot be read (%2), so nothing was "
                           "saved over it.")
                .arg(hive.filePath(), hive.loadErrorText()));
    }

    hive.createKey(KestravoKey);
    for (const SettingField &field : SettingFields)
        hive.setDword(KestravoKey, QLatin1String(field.name), quint32(settings.*field.member));

    // In memory only: the file is replaced once, below, so it never lacks the sites.
    hive.deleteTree(SitesKey);
    hive.createKey(SitesKey);
    for (size_t index = 0; index < Sites.size(); ++index) {
        const SiteRecord *site = Sites[index];
        if (!site)
            continue;
        const QString key = SitesKey + QStringLiteral("\\Site%1").arg(index);
        hive.createKey(key);
        for (const TextField &field : TextFields)
            hive.setString(key, QLatin1String(field.name), toStoredText(site->*field.member));
        if (site->Password.empty()) {
            hive.setString(key, PasswordValue, QString());
            continue;
        }
        QByteArray blob;
        QString reason;
        if (!DataProtection::protect(QByteArray::fromStdString(site->Password), blob, &reason)) {
            return fail(errorText,
                QStringLiteral("The password of the site \"%1\" could not be "
                               "protected, so nothing was saved: %2")
                    .arg(toStoredText(site->Name), reason));
        }
        hive.setBinary(key, PasswordValue, blob);
    }

    QString reason;
    if (!hive.commit(&reason))
        return fail(errorText, QStringLiteral("The settings could not be saved: %1").arg(reason));

    const bool entryOk = settings.StartReboot
        ? AutostartEntry::enable(caption, QCoreApplication::applicationFilePath(), &reason)
        : AutostartEntry::disable(caption, &reason);
    if (!entryOk) {
        return fail(errorText,
            QStringLiteral("The settings were saved, but start at logon could not be "
                           "changed: %1")
                .arg(reason));
    }
    return true;
}
