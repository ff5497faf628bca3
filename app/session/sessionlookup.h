#pragma once

#include <QtGlobal>

class CTreeControl;
class ResponseQueue;
class ResultSession;

// What work beneath the results pane needs of its open sessions. Work that outlives the call
// that started it (a queued response, a stream's output line) names its session by id and looks
// it up here when it runs, so a session that has ended in between is not found.
class SessionLookup
{
public:
    // Null once the session has ended.
    virtual ResultSession *SessionById(quint64 id) const = 0;
    // The tree of the selected session tab; null when no session tab is shown.
    virtual CTreeControl *SelectedResultTree() const = 0;
    // The queue that carries stream responses to the UI thread.
    virtual ResponseQueue *Responses() = 0;

protected:
    ~SessionLookup() = default;
};
