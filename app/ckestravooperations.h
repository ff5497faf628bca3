#pragma once

#include "treeitem.h"

#include <QFont>
#include <QWidget>

#include <string>
#include <vector>

class CKestravoResults;
class CTreeControl;
class QLabel;
class ResultSession;

namespace kestravo {
class gNMIClient;
}

// The operations pane on the left of the main window (child dialog 101): a header and a fixed
// tree of the gNMI operations in four groups. A click on an operation runs it for the session
// of the results pane's selected tab.
class CKestravoOperations : public QWidget
{
    Q_OBJECT
public:
    static constexpr int TemplateId = 101;
    static constexpr int OperationTreeId = 1003;
    static constexpr int HeaderPictureId = 1004;
    static constexpr int HeaderLabelId = 1005;
    static constexpr int LineId = 1007;
    static constexpr int LineFrameId = 1008;

    enum class Operation {
        None,
        GetCapabilities,
        GetRequest,
        SetRequest,
        SubscribePoll,
        SubscribeRequest
    };

    explicit CKestravoOperations(QWidget *parent = nullptr);

    // Shows the capabilities of a session in the results pane's selected tree: the session's
    // running stream is cancelled first, the Capabilities call runs on a worker behind the
    // Wait dialog; a failure is reported in a task dialog and leaves the tree as it was, and
    // a cancel in the Wait dialog leaves it too.
    static void RenderCapabilities(CKestravoResults *results, quint64 sessionId);

    // Shows the update texts (UTF-8) of a Get answer in the tree of the results pane's
    // selected session, in place of what it held; nothing without a selected session.
    void RenderGetResults(std::vector<std::string> results);

    CTreeControl *OperationTree() const { return operationTree; }
    TreeItem OperationItem(Operation operation) const;
    Operation OperationOf(TreeItem item) const;

    // The click on the operation tree: acts on the item under the pointer at this moment.
    void OnOperationClick();
    // Runs one operation for the results pane's selected session, as a click on its item.
    void RunOperation(TreeItem clicked);

protected:
    // Opens the request dialog of an operation for a session (Get, Set, Subscribe Request).
    virtual void OpenRequestDialog(Operation operation, ResultSession *session);
    // The results pane that the operations act on.
    virtual CKestravoResults *Results() const;

    void resizeEvent(QResizeEvent *event) override;

private:
    bool OnInitDialog();
    void OnSize(int cx, int cy);
    // Stops the session's stream thread and drops what its stream queued.
    static void CancelSessionStream(ResultSession *session);
    void OpenGetRequest(ResultSession *session);
    void OpenSetRequest(ResultSession *session);
    void OpenSubscribeRequest(ResultSession *session);

    QFont font;
    TreeItem setRequestItem;
    TreeItem getRequestItem;
    TreeItem subscribePollItem;
    TreeItem subscribeRequestItem;
    TreeItem getCapabilitiesItem;
    CTreeControl *operationTree = nullptr;
    QLabel *headerLabel = nullptr;
    QWidget *headerPicture = nullptr;
    QWidget *lineFrame = nullptr;
    QWidget *line = nullptr;
};
