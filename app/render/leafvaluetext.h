#pragma once

#include <QString>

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

// A number or truth word (IsLiteralValue) as typed; anything else in double quotes, adding
// only the quote that the typed value lacks at either end. Nothing inside is escaped, so a
// value typed with its own quotes goes as typed.
QString QuoteValueText(const QString &value);

// The member text for a leaf: the leaf name in double quotes, a colon and the quoted value.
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
// goes to the path itself with the quoted or literal value alone, so that the leaf's siblings
// stay. A Delete removes the given path only, never the container with every sibling of the
// leaf. Each is read back at the container, one level above the path (the root when nothing
// is left before the last "/"); a Delete of a path without any "/" reads that path back.
LeafSet PlanLeafSet(const QString &operation, const QString &path, const QString &value);
