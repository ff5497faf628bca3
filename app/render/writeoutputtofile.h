#pragma once

#include <QDateTime>
#include <QString>

#include <string>

class CTreeControl;

// Appends one response text to the output file and records the outcome as a status node at
// the root of a session's tree (null: the file is still written, no node is cleared or added);
// clear first empties the tree, as a stream's first response does. The file is written and
// closed before the status node is added, so a failed write or close gives the failure node.
// It runs on the UI thread.
void WriteOutputToFile(
    CTreeControl *tree, const std::string &path, const std::string &text, bool clear);

// Appends text to the file at path (UTF-8), creating it when missing and never truncating
// it. Only a regular file is written, and the open never waits: a named pipe without a reader
// fails at once rather than hold the UI thread. The file is closed before this returns; false
// with the reason when opening, writing or closing failed.
bool AppendOutputFile(const std::string &path, const std::string &text, QString *error);

// Local date and time to the second in the user's locale, as the status nodes begin.
QString OutputTimeStamp(const QDateTime &when);
