#pragma once

#include <QDateTime>
#include <QString>

#include <string>

// Appends text to the file at path (UTF-8), creating it when missing and never truncating
// it. The file is closed before this returns; false with the reason when opening, writing or
// closing failed.
bool AppendOutputFile(const std::string &path, const std::string &text, QString *error);

// Local date and time to the second in the user's locale, as the status nodes begin.
QString OutputTimeStamp(const QDateTime &when);
