#include "writeoutputtofile.h"

#include "ctreecontrol.h"
#include "resultpathindex.h"

#include <QFile>
#include <QLocale>

void WriteOutputToTree(
    CTreeControl *tree, const std::string &path, const std::string &text, bool clear)
{
    const QString stamp = OutputTimeStamp(QDateTime::currentDateTime());
    if (clear && tree)
        ResultPathIndex::DeleteAllItems(tree);
    QString error;
    const bool written = AppendOutputFile(path, text, &error);
    if (!tree)
        return;
    if (written) {
        tree->InsertItem(
            stamp + QStringLiteral(": File Updated - ") + QString::fromStdString(path));
    } else {
        const TreeItem node = tree->InsertItem(stamp + QStringLiteral(": File Failed - ") + error);
        tree->SetItemData(node, CTreeControl::ErrorItemData);
    }
}

bool AppendOutputFile(const std::string &path, const std::string &text, QString *error)
{
    QFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append)) {
        *error = file.errorString();
        return false;
    }
    const qint64 written = file.write(text.data(), qint64(text.size()));
    bool ok = written == qint64(text.size()) && file.flush();
    if (!ok)
        *error = file.errorString();
    file.close();
    if (ok && file.error() != QFileDevice::NoError) {
        *error = file.errorString();
        ok = false;
    }
    return ok;
}

QString OutputTimeStamp(const QDateTime &when)
{
    const QLocale locale;
    // The long time format carries the seconds; its time zone part is not wanted here.
    QString timeFormat = locale.timeFormat(QLocale::LongFormat);
    timeFormat.remove(QLatin1Char('t'));
    timeFormat = timeFormat.trimmed();
    return locale.toString(when.date(), QLocale::ShortFormat) + QLatin1Char(' ')
        + locale.toString(when.time(), timeFormat);
}
