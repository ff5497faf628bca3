#pragma once

class QObject;

// Marks an object a widget test sets up to act later (a modal driver, say) as belonging to
// the running test. One still alive when its test ends fails that test and is deleted, so
// it can never act on a later test in the same process. Without `what` it is deleted
// quietly: an object that may rightly outlive its purpose (a guard that was not needed).
void WatchUntilTestEnd(QObject *object, const char *what);
