/*
 * Appends response texts to an output file and reports each outcome as a root node of a tree.
 * WriteOutputToFile takes the timestamp and, when asked, clears the tree through ResultPathIndex.
 * It then hands the text to AppendOutputFile and inserts an updated or a failed node that carries
 * the timestamp; a failed node is also marked with the error item data. AppendOutputFile turns the
 * path into the file system's encoding, then opens, writes and closes through RegularFile, keeping
 * the reason of the first step that failed.
 */
#include "writeoutputtofile.h"

#include "ctreecontrol.h"
#include "regularfile.h"
#include "resultpathindex.h"

#include <QFile>
#include <QLocale>

void WriteOutputToFile(
    CTreeControl *tree, const std::string &path, const std::string &text, bool clear)
{
    // Taken before the write, so the node shows when the write began rather than when it ended.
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
    using kestravo::platform::RegularFile;
    // UTF-8 on input, the file system's encoding on disk, as the other files are named.
    const std::string name = QFile::encodeName(QString::fromStdString(path)).toStdString();
    std::string reason;
    const int fd = RegularFile::OpenToAppend(name, reason);
    // The && keeps WriteAll from running after a failed open, so reason still holds the open's
    // message.
    bool ok = fd >= 0 && RegularFile::WriteAll(fd, text.data(), text.size(), reason);
    if (fd >= 0) {
        std::string closeReason;
        // The descriptor is closed even after a failed write. A close failure replaces the reason
        // only when nothing failed before, so the first failure is the one reported.
        if (!RegularFile::Close(fd, closeReason) && ok) {
            reason = closeReason;
            ok = false;
        }
    }
    if (!ok)
        *error = QString::fromStdString(reason);
    return ok;
}

QString OutputTimeStamp(const QDateTime &when)
{
    const QLocale locale;
    // The long time format carries the seconds; its time zone part is not wanted here.
    QString timeFormat = locale.timeFormat(QLocale::LongFormat);
    // Every 't' in the format is dropped: a long format "HH:mm:ss t" becomes "HH:mm:ss " here and
    // "HH:mm:ss" once trimmed.
    timeFormat.remove(QLatin1Char('t'));
    timeFormat = timeFormat.trimmed();
    return locale.toString(when.date(), QLocale::ShortFormat) + QLatin1Char(' ')
        + locale.toString(when.time(), timeFormat);
}
