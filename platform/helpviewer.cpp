/*
 * Opens a help page in the desktop browser. TopicFile accepts only a bare page name and prefers
 * the page in the program's help folder. Otherwise it copies every page compiled into the
 * resources to a folder under the user's data location and returns the path there. ShowTopic hands
 * that file to the desktop as a local URL, and any failure ends as an empty path or false.
 */
#include "helpviewer.h"

#include <QDesktopServices>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QUrl>

namespace kestravo::platform {

namespace {
QString DataFolder()
{
    // An unset or empty variable falls back to ~/.local/share under the home folder.
    QString base = qEnvironmentVariable("XDG_DATA_HOME");
    if (base.isEmpty())
        base = QDir::homePath() + QStringLiteral("/.local/share");
    return base + QStringLiteral("/Kestravo/help");
}

// The topic must name a page inside the help folder, never a path elsewhere.
bool IsPlainPageName(const QString &topic)
{
    // Rejecting both separators and the names "." and ".." keeps the joined path from leaving the
    // help folder.
    return !topic.isEmpty() && !topic.contains(QLatin1Char('/'))
        && !topic.contains(QLatin1Char('\\')) && topic != QLatin1String("..")
        && topic != QLatin1String(".");
}

bool ExtractCompiledPages(const QString &target)
{
    if (!QDir().mkpath(target))
        return false;
    // The whole resource tree is copied, subfolders included. It returns false when the target
    // cannot be made, any one file fails to open, or the resources hold no pages at all.
    QDirIterator it(QStringLiteral(":/help"), QDir::Files, QDirIterator::Subdirectories);
    bool any = false;
    while (it.hasNext()) {
        const QString source = it.next();
        const QString relative = source.mid(QStringLiteral(":/help/").size());
        const QString destination = target + QLatin1Char('/') + relative;
        // Makes the parent folders that pages in subfolders need before they are written.
        QDir().mkpath(QFileInfo(destination).absolutePath());
        QFile in(source);
        QFile out(destination);
        if (!in.open(QIODevice::ReadOnly) || !out.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return false;
        out.write(in.readAll());
        any = true;
    }
    return any;
}
} // namespace

QString HelpViewer::TopicFile(const QString &programFolder, const QString &topic)
{
    if (!IsPlainPageName(topic))
        return {};
    const QString installed = programFolder + QStringLiteral("/help/") + topic;
    // With an empty program folder the joined path would start at "/help/", so that case goes
    // straight to the compiled-in pages.
    if (!programFolder.isEmpty() && QFileInfo(installed).isFile())
        return installed;
    // Checked before extracting, so an unknown topic writes nothing to disk.
    if (!QFile::exists(QStringLiteral(":/help/") + topic))
        return {};
    // Rewritten every time so that the pages always match the running program.
    const QString folder = DataFolder();
    if (!ExtractCompiledPages(folder))
        return {};
    return folder + QLatin1Char('/') + topic;
}

bool HelpViewer::ShowTopic(const QString &programFolder, const QString &topic)
{
    const QString file = TopicFile(programFolder, topic);
    if (file.isEmpty())
        return false;
    return QDesktopServices::openUrl(QUrl::fromLocalFile(file));
}

} // namespace kestravo::platform
