#pragma once

#include <QString>

#include <atomic>
#include <optional>
#include <string>

namespace kestravo {
class gNMIClient;
}

// A leaf is updated by sending its container a one-member JSON object: the Set goes to the
// parent path with the value text "leaf":value in braces, which merges. A replace of that
// object would make it the container's whole content, so a leaf is replaced at its own path
// with its value alone.

struct LeafPath
{
    QString parent; // empty: the root
    QString leaf;
};

// Splits a path text at its last "/", wherever it lies (a "/" inside a key value counts too).
// Without any "/" the whole path is the leaf; with only a leading one the parent is empty.
LeafPath SplitLeafPath(const QString &path);

// The text as a JSON string: in double quotes, with '"', '\' and every control character
// below U+0020 escaped and everything else (non-ASCII too) kept as it is.
QString JsonStringText(const QString &text);

// The JSON value that a typed value stands for, so that the device stores what was typed:
// - a JSON number, -?(0|[1-9][0-9]*)(\.[0-9]+)?([eE][+-]?[0-9]+)?, as typed;
// - true or false in any case as the JSON word;
// - a text that is already a JSON string in double quotes, or a JSON array (a leaf-list's
//   values), as typed;
// - anything else as a JSON string of exactly the typed characters.
// Nothing else is taken as it stands: blanks around a number, 0x1F, inf or nan are strings.
QString QuoteValueText(const QString &value);

// The member text for a leaf: the leaf name as a JSON string, a colon and the value's JSON.
QString LeafValueText(const QString &leaf, const QString &value);

// The operation text of the Delete / Replace / Update radio buttons (Update when neither of
// the first two is checked).
const char *SetOperationText(bool deleteChecked, bool replaceChecked);

// One Set of a leaf, as the Set Request and Set Value dialogs send it.
struct LeafSet
{
    QString setPath; // where the Set goes
    QString valueText; // the member text "leaf":value, which the item shows afterwards
    QString json; // the JSON value sent (nothing for a Delete)
    QString readBackPath; // the container to read back afterwards
};

// Update goes to the leaf's container with the leaf as the one member of an object; Replace
// goes to the path itself with the value's JSON alone, so that the leaf's siblings stay. A
// Delete removes the given path only, never the container with every sibling of the leaf.
// Each is read back at the container, one level above the path (the root when nothing is
// left before the last "/"); a Delete of a path without any "/" reads that path back.
LeafSet PlanLeafSet(const QString &operation, const QString &path, const QString &value);

// The Set of one leaf as both Set dialogs run it on their worker: planned by PlanLeafSet
// from the UTF-8 texts and sent, unless a cancel came first. The plan when the device took
// it; nothing when the request was cancelled before it went or the Set failed (the client's
// lastError tells).
std::optional<LeafSet> SendLeafSet(kestravo::gNMIClient *client, const std::string &operation,
    const std::string &path, const std::string &value, const std::atomic<bool> &cancelled);
