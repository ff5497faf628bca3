/*
 * Test fixture that opens the real main dialog inside temporary user folders, connects a client to
 * the fake target, opens that connection as a session tab, and waits until the session tree shows
 * the target's capabilities. Members are built in declaration order, so the folders exist before
 * the dialog is created and are removed after it. Tests then work through Operations, Tree and
 * TreeTexts. The destructor ends every session before it destroys the window.
 */
#pragma once

#include "ckestravodlg.h"
#include "ckestravooperations.h"
#include "ckestravoresults.h"
#include "ctreecontrol.h"
#include "faketarget.h"
#include "gnmiclient.h"
#include "resultsession.h"
#include "siterecord.h"
#include "tempuserfolders.h"

#include <gtest/gtest.h>

#include <QStringList>
#include <QTest>

#include <memory>

// The real main window, in temporary user folders, with one session on a fake target open in
// its results pane (its capabilities shown). The start-up Site Manager stays closed.
class SessionWindow
{
public:
    class QuietDlg : public CKestravoDlg
    {
    protected:
        void RunSiteManager() override { }
    };

    explicit SessionWindow(kestravo::testsupport::FakeTarget &fakeTarget)
        : target(fakeTarget)
    {
        // The capability answer is set before the session opens, so the session's first request
        // gets a version and the JSON_IETF encoding to show.
        gnmi::CapabilityResponse capabilities;
        capabilities.set_gnmi_version("0.10.0");
        capabilities.add_supported_encodings(gnmi::JSON_IETF);
        target.SetCapabilities(capabilities);
        window = std::make_unique<QuietDlg>();
        window->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        auto *site = new SiteRecord;
        site->Name = "device";
        site->Client = new kestravo::gNMIClient("127.0.0.1", target.Port(), 20, "", "", "", "", "");
        EXPECT_TRUE(site->Client->Connect());
        // This is a plain, non-owning copy of the pointer that the site record holds, kept so
        // tests can reach the connection; nothing here deletes it.
        client = site->Client;
        sessionId = window->Results()->AddSessionTab(site);
        CTreeControl *shown = Tree();
        // Captured by value, so a null tree just keeps the wait false until it gives up after 10
        // seconds.
        EXPECT_TRUE(QTest::qWaitFor([shown] { return shown && shown->GetCount() > 0; }, 10000));
    }
    ~SessionWindow()
    {
        // Sessions end while the results pane that reports them still exists.
        window->Results()->EndAllSessions();
        window.reset();
    }

    CKestravoOperations *Operations() const { return window->Operations(); }
    CTreeControl *Tree() const { return window->Results()->ActiveResultTree; }

    // Every item text of the session's tree, depth first.
    QStringList TreeTexts() const
    {
        QStringList texts;
        CTreeControl *tree = Tree();
        // A recursive generic lambda that receives itself as self. Each item's text is added
        // before its children's, starting from a default TreeItem as the parent of the top level.
        const auto walk = [&](auto &&self, TreeItem parent) -> void {
            for (TreeItem i = tree->GetChildItem(parent); i; i = tree->GetNextSiblingItem(i)) {
                texts << tree->GetItemText(i);
                self(self, i);
            }
        };
        // With no active tree the list stays empty.
        if (tree)
            walk(walk, TreeItem());
        return texts;
    }

    TempUserFolders folders;
    kestravo::testsupport::FakeTarget &target;
    std::unique_ptr<QuietDlg> window;
    kestravo::gNMIClient *client = nullptr;
    quint64 sessionId = 0;
};
