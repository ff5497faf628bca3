#pragma once

#include <QString>

namespace kestravo::platform {

// Shows a page of the program's HTML help in the user's browser, in place of the
// compiled help viewer. The pages are looked for in the "help" folder beside the
// program; when they are not installed there, the copy compiled into the program
// (resource folder ":/help") is written to $XDG_DATA_HOME/Kestravo/help and opened
// from there.
class HelpViewer
{
public:
    // Opens `topic` (a page name such as "Welcome.htm"). False when no such page exists
    // or the desktop could not open it; nothing is shown to the user then.
    static bool ShowTopic(const QString &programFolder, const QString &topic);

    // The file that ShowTopic would open, or empty when there is none (extracting the
    // compiled-in pages when needed).
    static QString TopicFile(const QString &programFolder, const QString &topic);
};

} // namespace kestravo::platform
