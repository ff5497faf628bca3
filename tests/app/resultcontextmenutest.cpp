/*
 * Tests the paths and values read back from rendered result nodes (PathOfTreeItem,
 * ValueOfItemText), and the results pane's context menu. FindItem finds a node by one text per
 * tree level. MenuResults overrides TrackResultMenu to record the menu's entries and return a
 * scripted command, and RunSetValueDialog to record its calls. The fixture connects a gNMIClient
 * to a FakeTarget, opens a session tab and waits for the first tree content. Show then re-renders
 * the tree from one Get answer, and RightClick calls OnResultContextMenu at an item's centre in
 * screen coordinates.
 */
#include "ckestravoresults.h"

#include "capabilitiesview.h"
#include "ctreecontrol.h"
#include "faketarget.h"
#include "getresultrenderer.h"
#include "gnmiclient.h"
#include "pathoftreeitem.h"
#include "resultpathindex.h"
#include "resultsession.h"
#include "resulttreehelpers.h"
#include "siterecord.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QMenu>
#include <QTest>
#include <QTimer>

#include <functional>
#include <string>
#include <vector>

using kestravo::gNMIClient;
using kestravo::testsupport::FakeTarget;

namespace {

// The item reached from the roots through the given texts, one per level.
TreeItem FindItem(const CTreeControl &tree, const QStringList &texts)
{
    // An empty TreeItem as the parent stands for the top level, so the first text is matched among
    // the roots.
    TreeItem parent;
    TreeItem found;
    for (const QString &text : texts) {
        found = TreeItem();
        for (TreeItem item = tree.GetChildItem(parent); item;
             item = tree.GetNextSiblingItem(item)) {
            if (tree.GetItemText(item) == text) {
                // The first sibling with that exact text is taken; later duplicates are never
                // reached.
                found = item;
                break;
            }
        }
        // If any level has no match, the whole search gives an empty item.
        if (!found)
            return TreeItem();
        parent = found;
    }
    return found;
}

TEST(PathOfTreeItemTest, TurnsRenderedNodesBackIntoPathTexts)
{
    struct Case
    {
        // The node is the path of texts, one per level, as the renderer draws them.
        std::string result; // a Get answer's text; empty: the node is drawn by hand
        QStringList node;
        QString path;
    };
    // A container is drawn as "name": and a list entry as ["key"="value"]. The prefix before ':'
    // in a node name is dropped from the path, so "openconfig:interfaces": gives /interfaces.
    const std::string oneKey
        = R"({"openconfig:interfaces":{"interface":[{"name":"eth0","state":{"counters":{"in-octets":"5"}}}]}})";
    const QStringList keyNode
        = { R"("openconfig:interfaces":)", R"("interface":)", R"(["name"="eth0"])" };
    const std::vector<Case> cases = {
        { oneKey, keyNode + QStringList { R"("state":)", R"("counters":)", R"("in-octets":"5")" },
            "/interfaces/interface[name=eth0]/state/counters/in-octets" },
        { oneKey, keyNode, "/interfaces/interface[name=eth0]" },
        { oneKey, keyNode + QStringList { R"("state":)" },
            "/interfaces/interface[name=eth0]/state" },
        { oneKey, { R"("openconfig:interfaces":)" }, "/interfaces" },
        { R"({"network-instances":{"network-instance":[{"name":"default","protocols":{"protocol":[{"identifier":"BGP","name":"bgp","config":{"enabled":true}}]}}]}})",
            { R"("network-instances":)", R"("network-instance":)", R"(["name"="default"])",
                R"("protocols":)", R"("protocol":)", R"(["identifier"="BGP"])",
                R"(["name"="bgp"])" },
            "/network-instances/network-instance[name=default]/protocols/"
            "protocol[identifier=BGP][name=bgp]" },
        { R"({"interfaces":{"interface":[{"name":"eth0","config":{"mtu":1500,"name":"eth0","type":"iana-if-type:ethernetCsmacd"}}]}})",
            { R"("interfaces":)", R"("interface":)", R"(["name"="eth0"])", R"("config":)",
                R"("type":"iana-if-type:ethernetCsmacd")" },
            "/interfaces/interface[name=eth0]/config/type" },
        // A leaf list is one leaf, named like any other.
        { R"({"a":{"x":[1,2,3]}})", { R"("a":)", R"("x":[1,2,3])" }, "/a/x" },
        { R"({"system":{"aaa":{"authentication":{"config":{"authentication-method":["openconfig-aaa-types:LOCAL","openconfig-aaa-types:TACACS_ALL"]}}}}})",
            { R"("system":)", R"("aaa":)", R"("authentication":)", R"("config":)",
                R"("authentication-method":["openconfig-aaa-types:LOCAL","openconfig-aaa-types:TACACS_ALL"])" },
            "/system/aaa/authentication/config/authentication-method" },
        // Commas, braces and colons inside a key's string are the key's.
        { R"({"interfaces":{"interface":[{"name":"Ethernet1/1, uplink","config":{"description":"to core {rack 4}: x"}}]}})",
            { R"("interfaces":)", R"("interface":)", R"(["name"="Ethernet1/1, uplink"])" },
            "/interfaces/interface[name=Ethernet1/1, uplink]" },
        { R"({"interfaces":{"interface":[{"name":"Ethernet1/1, uplink","config":{"description":"to core {rack 4}: x"}}]}})",
            { R"("interfaces":)", R"("interface":)", R"(["name"="Ethernet1/1, uplink"])",
                R"("config":)", R"("description":"to core {rack 4}: x")" },
            "/interfaces/interface[name=Ethernet1/1, uplink]/config/description" },
        // A leaf that became a parent names the path by its value.
        { R"({"a":{"b":1}})"
          "\n"
          R"({"a":{"b":1,"c":2}})",
            { R"("a":)", R"("b":1)", R"("c":2)" }, "/a/1/c" },
        // A file status node: up to the first ':' of its time stamp.
        { "", { "16/12/2026 07:05:33: File Updated - out.txt" }, "/16/12/2026 07" },
    };
    // Each case gets a fresh tree, so earlier cases leave no nodes behind.
    for (const Case &c : cases) {
        CTreeControl tree;
        auto *index = new ResultPathIndex(&tree);
        if (c.result.empty()) {
            tree.InsertItem(c.node.front());
        } else {
            std::vector<std::string> results;
            // A multi-line result is split into separate answers, which are rendered in turn.
            for (const QString &text : QString::fromStdString(c.result).split(QLatin1Char('\n')))
                results.push_back(text.toStdString());
            GetResultRenderer(&tree, index).Render(results);
        }
        const TreeItem item = FindItem(tree, c.node);
        ASSERT_TRUE(item) << c.node.join(" > ").toStdString();
        // For two key nodes, ["identifier"="BGP"] and ["name"="bgp"] become
        // [identifier=BGP][name=bgp] on the list's path element.
        EXPECT_EQ(PathOfTreeItem(&tree, item), c.path) << c.node.join(" > ").toStdString();
    }
}

TEST(ValueOfItemTextTest, KeepsTheValueWithoutQuotesOrBracketsAndUndoesJsonEscapes)
{
    // A container keeps its name without the quotes and the ':'. A list entry keeps key=value. A
    // status node keeps what follows the first ':' of its time stamp.
    const std::vector<std::pair<QString, QString>> cases = {
        { R"("in-octets":"5")", "5" },
        { R"("oper-status":UP)", "UP" },
        { R"("type":"iana-if-type:ethernetCsmacd")", "iana-if-type:ethernetCsmacd" },
        { R"(["name"="eth0"])", "name=eth0" },
        { R"("state":)", "state" },
        { R"("openconfig:interfaces":)", "openconfig:interfaces" },
        { R"("x":[1)", "1" },
        { R"("x":[1,2,3])", "[1,2,3]" },
        { R"("m":["openconfig-aaa-types:LOCAL","openconfig-aaa-types:TACACS_ALL"])",
            R"(["openconfig-aaa-types:LOCAL","openconfig-aaa-types:TACACS_ALL"])" },
        { "16/12/2026 07:05:33: File Updated - out.txt", "05:33: File Updated - out.txt" },
        // A JSON string is copied as the characters it stands for.
        { R"("login-banner":"Authorized \"staff\" only \\ see C:\\temp\\new")",
            R"(Authorized "staff" only \ see C:\temp\new)" },
        { R"("description":"see [docs]: C:")", "see [docs]: C:" },
        { R"("description":"caf\u00e9\ttab")", QStringLiteral(u"caf\u00e9\ttab") },
        // Not a JSON string: the quotes and brackets go, nothing else changes.
        { R"("motd-banner":"a\"b)", R"(a\b)" },
        { "plain", "plain" },
        { "", "" },
    };
    for (const auto &[text, value] : cases)
        EXPECT_EQ(ValueOfItemText(text), value) << text.toStdString();
}

// A results pane whose menu is scripted and whose Set Value dialog is recorded.
class MenuResults : public CKestravoResults
{
public:
    struct SetValueCall
    {
        // The site name, path and client as passed to the dialog hook.
        QString siteName;
        QString path;
        gNMIClient *client = nullptr;
    };

    // When true, the base class shows the real menu and returns the user's choice.
    bool realMenu = false;
    std::function<void()> whileShown; // runs while the menu is up
    // The command returned when no real menu is shown; 0 stands for a dismissed menu.
    int command = 0;
    int menus = 0;
    QStringList entries; // texts of the last menu shown; a separator as "-"
    std::vector<SetValueCall> setValueCalls;

protected:
    // Empty, so no Site Manager window opens during a test.
    void OpenSiteManager() override { }
    int TrackResultMenu(QMenu *menu, QPoint screenPoint) override
    {
        ++menus;
        // Runs before the entries are read and the choice is returned, as a redraw would happen
        // while a real menu waits.
        if (whileShown)
            whileShown();
        entries.clear();
        for (const QAction *action : menu->actions())
            entries << (action->isSeparator() ? QStringLiteral("-") : action->text());
        return realMenu ? CKestravoResults::TrackResultMenu(menu, screenPoint) : command;
    }
    void RunSetValueDialog(
        const QString &siteName, const QString &path, gNMIClient *client) override
    {
        // Records the call instead of opening the dialog.
        setValueCalls.push_back({ siteName, path, client });
    }
};

// The full menu: Set Value, a separator, then the two copy commands; CopyEntries is the menu
// without Set Value.
const QStringList AllEntries
    = { "Set Value ...", "-", "Copy Path To Clipboard", "Copy Value To Clipboard" };
const QStringList CopyEntries = { "Copy Path To Clipboard", "Copy Value To Clipboard" };

class ResultContextMenuTest : public ::testing::Test
{
protected:
    // The fake target answers the capabilities request with a version. The pane is shown so that
    // item rectangles map to real screen points.
    void SetUp() override
    {
        gnmi::CapabilityResponse answer;
        answer.set_gnmi_version("0.10.0");
        target.SetCapabilities(answer);
        pane.resize(600, 400);
        pane.show();
        auto *site = new SiteRecord;
        // The site name is given as UTF-8 bytes, so the dialog hook must receive it decoded.
        site->Name = "r\xc3\xa9seau";
        site->Client = new gNMIClient("127.0.0.1", target.Port(), 20, "", "", "", "", "");
        // The connection must succeed, since the session's first content comes from this client.
        ASSERT_TRUE(site->Client->Connect());
        session = pane.SessionById(pane.AddSessionTab(site));
        tree = session->ResultTree();
        // Waits up to 10 seconds for the session to draw its first nodes.
        ASSERT_TRUE(QTest::qWaitFor([this] { return tree->GetCount() > 0; }, 10000));
    }
    // Ends the sessions before the pane and the target are destroyed.
    void TearDown() override { pane.EndAllSessions(); }

    // Replaces the tree with one rendered Get answer.
    void Show(const std::string &result)
    {
        // Renders through the index attached to the tree. processEvents lets the layout settle
        // before item rectangles are read.
        GetResultRenderer(tree, ResultPathIndex::Of(tree)).Render({ result });
        QApplication::processEvents();
    }

    QPoint ScreenPointOf(TreeItem item) const
    {
        // The item's rectangle, from GetItemRect(item, false), is in viewport coordinates, so its
        // centre is mapped to global screen coordinates.
        return tree->viewport()->mapToGlobal(tree->GetItemRect(item, false).center());
    }

    void RightClick(TreeItem item) { pane.OnResultContextMenu(tree, ScreenPointOf(item)); }

    FakeTarget target;
    MenuResults pane;
    ResultSession *session = nullptr;
    CTreeControl *tree = nullptr;
};

TEST_F(ResultContextMenuTest, SetValueIsOfferedOnlyUnderAConfigContainer)
{
    struct Case
    {
        std::string result;
        QStringList node;
        QStringList entries;
    };
    const std::vector<Case> cases = {
        { R"({"i":{"config":{"mtu":1500}}})", { R"("i":)", R"("config":)", R"("mtu":1500)" },
            AllEntries },
        { R"({"i":{"Config":{"mtu":1500}}})", { R"("i":)", R"("Config":)", R"("mtu":1500)" },
            AllEntries },
        { R"({"i":{"openconfig-interfaces:config":{"mtu":1500}}})",
            { R"("i":)", R"("openconfig-interfaces:config":)", R"("mtu":1500)" }, CopyEntries },
        { R"({"i":{"config":{"mtu":1500}}})", { R"("i":)", R"("config":)" }, CopyEntries },
        { R"({"config":{"mtu":1500}})", { R"("config":)" }, CopyEntries },
        { R"({"a":{"config":{"m":["LOCAL","TACACS_ALL"]}}})",
            { R"("a":)", R"("config":)", R"("m":["LOCAL","TACACS_ALL"])" }, AllEntries },
    };
    for (const Case &c : cases) {
        Show(c.result);
        const TreeItem item = FindItem(*tree, c.node);
        ASSERT_TRUE(item) << c.result;
        // The selection is cleared first, so the check at the end shows that the right-click
        // selected the item.
        tree->SelectItem(TreeItem());
        pane.menus = 0;
        RightClick(item);
        EXPECT_EQ(pane.menus, 1) << c.result;
        EXPECT_EQ(pane.entries, c.entries) << c.node.join(" > ").toStdString();
        EXPECT_EQ(tree->GetSelectedItem(), item) << c.result;
    }
}

TEST_F(ResultContextMenuTest, NoMenuOnEmptySpaceOnACapabilitiesViewOrOnAnotherTree)
{
    kestravo::CapabilitiesResult capabilities;
    capabilities.gnmiVersion = "0.10.0";
    capabilities.models = { "openconfig-interfaces" };
    FillCapabilitiesView(tree, capabilities);
    QApplication::processEvents();
    const TreeItem model = FindItem(*tree, { "Supported Models", "openconfig-interfaces" });
    ASSERT_TRUE(model);
    // A capabilities view that carries a version has a marker: no menu opens and nothing is
    // selected.
    RightClick(model);
    EXPECT_EQ(pane.menus, 0);
    EXPECT_FALSE(tree->GetSelectedItem());

    // Without a version the view carries no marker, and the menu is offered.
    capabilities.gnmiVersion.clear();
    FillCapabilitiesView(tree, capabilities);
    QApplication::processEvents();
    RightClick(FindItem(*tree, { "Supported Models", "openconfig-interfaces" }));
    // With no version, the same view gets the copy-only menu, so menus reaches 1.
    EXPECT_EQ(pane.menus, 1);
    EXPECT_EQ(pane.entries, CopyEntries);

    Show(R"({"a":1})");
    // A point two pixels above the bottom of the viewport lies below the only item, so no item is
    // hit and no menu opens.
    pane.OnResultContextMenu(
        tree, tree->viewport()->mapToGlobal(QPoint(5, tree->viewport()->height() - 2)));
    CTreeControl other(&pane);
    other.InsertItem(u"x");
    other.show();
    QApplication::processEvents();
    // A tree that is not a session's result tree gets no menu either, so menus stays at 1.
    pane.OnResultContextMenu(&other,
        other.viewport()->mapToGlobal(other.GetItemRect(other.GetRootItem(), false).center()));
    EXPECT_EQ(pane.menus, 1);
}

TEST_F(ResultContextMenuTest, CopyCommandsPlaceThePathOrTheValueOnTheClipboard)
{
    Show(
        R"({"openconfig:interfaces":{"interface":[{"name":"eth0","state":{"counters":{"in-octets":"5"}}}]}})");
    const TreeItem leaf = FindItem(*tree,
        { R"("openconfig:interfaces":)", R"("interface":)", R"(["name"="eth0"])", R"("state":)",
            R"("counters":)", R"("in-octets":"5")" });
    ASSERT_TRUE(leaf);
    QClipboard *clipboard = QGuiApplication::clipboard();
    const std::vector<std::pair<int, QString>> cases = {
        { CKestravoResults::CommandCopyPath,
            "/interfaces/interface[name=eth0]/state/counters/in-octets" },
        { CKestravoResults::CommandCopyValue, "5" },
    };
    for (const auto &[command, text] : cases) {
        // The clipboard is reset each time, so a command that did nothing would leave "before".
        clipboard->setText(QStringLiteral("before"));
        pane.command = command;
        RightClick(leaf);
        EXPECT_EQ(clipboard->text(), text) << command;
    }
    // A dismissed menu leaves the clipboard alone.
    clipboard->setText(QStringLiteral("before"));
    // Command 0 means the menu was dismissed: no copy and no Set Value call.
    pane.command = 0;
    RightClick(leaf);
    EXPECT_EQ(clipboard->text(), QStringLiteral("before"));
    EXPECT_TRUE(pane.setValueCalls.empty());

    // A value longer than a row draws is copied whole, without the row's ellipsis.
    const std::string longValue(3 * CTreeControl::DrawnTextLimit, 'v');
    // The value is three times the length a row draws, so the drawn text is cut and ends with
    // CutTextMark.
    Show(R"({"blob":")" + longValue + R"("})");
    const TreeItem blob
        = FindItem(*tree, { QString::fromStdString(R"("blob":")" + longValue + "\"") });
    ASSERT_TRUE(blob);
    ASSERT_TRUE(tree->DrawnText(blob).endsWith(CTreeControl::CutTextMark));
    pane.command = CKestravoResults::CommandCopyValue;
    RightClick(blob);
    // The copy is taken from the full value, not from the shortened text the row draws.
    EXPECT_EQ(clipboard->text(), QString::fromStdString(longValue));
}

// A member whose string holds braces, brackets, commas, colons or escaped quotes is one item:
// Copy Path gives the member's path, Copy Value its value, and Set Value sets that member.
TEST_F(ResultContextMenuTest, AMemberWhoseStringHoldsStructureIsCopiedAndSetWhole)
{
    struct Case
    {
        std::string result;
        QStringList node;
        QString path;
        QString value;
    };
    // Escaped quotes, backslashes, commas, braces and colons inside a string stay part of one
    // member's value.
    const std::vector<Case> cases = {
        // The answer after a Set of the banner a","motd-banner":"x, see C:\temp.
        { R"({"system":{"config":{"login-banner":"a\",\"motd-banner\":\"x, see C:\\temp","motd-banner":"Authorised access only"}}})",
            { R"("system":)", R"("config":)",
                R"("login-banner":"a\",\"motd-banner\":\"x, see C:\\temp")" },
            "/system/config/login-banner", R"(a","motd-banner":"x, see C:\temp)" },
        { R"({"interfaces":{"interface":[{"name":"Ethernet1/1, uplink","config":{"description":"uplink, to core {rack 4}"}}]}})",
            { R"("interfaces":)", R"("interface":)", R"(["name"="Ethernet1/1, uplink"])",
                R"("config":)", R"("description":"uplink, to core {rack 4}")" },
            "/interfaces/interface[name=Ethernet1/1, uplink]/config/description",
            "uplink, to core {rack 4}" },
        { R"({"system":{"aaa":{"config":{"m":["a, b","{c}: d"]}}}})",
            { R"("system":)", R"("aaa":)", R"("config":)", R"("m":["a, b","{c}: d"])" },
            "/system/aaa/config/m", R"(["a, b","{c}: d"])" },
        // A typed string value, written without quotes, with a quote of its own.
        { R"({"system":{"config":{"motd-banner":5" screen, {x}}}})",
            { R"("system":)", R"("config":)", R"("motd-banner":5" screen)" },
            "/system/config/motd-banner", "5 screen" },
    };
    QClipboard *clipboard = QGuiApplication::clipboard();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.result);
        Show(c.result);
        const TreeItem item = FindItem(*tree, c.node);
        ASSERT_TRUE(item);
        pane.command = CKestravoResults::CommandCopyPath;
        RightClick(item);
        EXPECT_EQ(clipboard->text(), c.path);
        pane.command = CKestravoResults::CommandCopyValue;
        RightClick(item);
        EXPECT_EQ(clipboard->text(), c.value);
        // Earlier calls are cleared, so exactly one call must come from this right-click.
        pane.setValueCalls.clear();
        pane.command = CKestravoResults::CommandSetValue;
        RightClick(item);
        ASSERT_EQ(pane.setValueCalls.size(), 1u);
        EXPECT_EQ(pane.setValueCalls[0].path, c.path);
    }
}

TEST_F(ResultContextMenuTest, SetValueRunsTheDialogForTheSessionAndThePath)
{
    Show(R"({"interfaces":{"interface":[{"name":"eth0","config":{"mtu":1500}}]}})");
    const TreeItem leaf = FindItem(*tree,
        { R"("interfaces":)", R"("interface":)", R"(["name"="eth0"])", R"("config":)",
            R"("mtu":1500)" });
    ASSERT_TRUE(leaf);
    pane.command = CKestravoResults::CommandSetValue;
    RightClick(leaf);
    ASSERT_EQ(pane.setValueCalls.size(), 1u);
    // The site name arrives decoded from the UTF-8 bytes set in SetUp.
    EXPECT_EQ(pane.setValueCalls[0].siteName, QStringLiteral(u"r\u00e9seau"));
    EXPECT_EQ(
        pane.setValueCalls[0].path, QStringLiteral("/interfaces/interface[name=eth0]/config/mtu"));
    // The client passed to the dialog hook is the session's own client.
    EXPECT_EQ(pane.setValueCalls[0].client, session->Client());
    EXPECT_EQ(tree->GetSelectedItem(), leaf);

    // A leaf list is set at its own path.
    Show(R"({"system":{"aaa":{"authentication":{"config":{"authentication-method":["openconfig-aaa-types:LOCAL"]}}}}})");
    const TreeItem leafList = FindItem(*tree,
        { R"("system":)", R"("aaa":)", R"("authentication":)", R"("config":)",
            R"("authentication-method":["openconfig-aaa-types:LOCAL"])" });
    ASSERT_TRUE(leafList);
    RightClick(leafList);
    // The pane's command is still CommandSetValue, so this right-click adds a second call.
    ASSERT_EQ(pane.setValueCalls.size(), 2u);
    EXPECT_EQ(pane.setValueCalls[1].path,
        QStringLiteral("/system/aaa/authentication/config/authentication-method"));
}

TEST_F(ResultContextMenuTest, ARightPressOnTheTreeOpensTheMenuAndReturnsTheChosenCommand)
{
    Show(R"({"a":{"b":"x"}})");
    const TreeItem leaf = FindItem(*tree, { R"("a":)", R"("b":"x")" });
    ASSERT_TRUE(leaf);
    const QPoint local = tree->GetItemRect(leaf, false).center();

    // From the keyboard there is no pointer position: nothing is hit.
    QContextMenuEvent keyboard(
        QContextMenuEvent::Keyboard, local, tree->viewport()->mapToGlobal(local));
    // A keyboard context event has no pointer position, so no item is hit and no menu opens.
    QApplication::sendEvent(tree->viewport(), &keyboard);
    EXPECT_EQ(pane.menus, 0);

    pane.realMenu = true;
    QGuiApplication::clipboard()->setText(QStringLiteral("before"));
    // The zero-delay timer fires inside the real menu's own event loop. It marks the action whose
    // data is CommandCopyValue and presses Return.
    QTimer::singleShot(0, [] {
        auto *popup = qobject_cast<QMenu *>(QApplication::activePopupWidget());
        if (!popup)
            return;
        for (QAction *action : popup->actions()) {
            if (action->data().toInt() == CKestravoResults::CommandCopyValue)
                popup->setActiveAction(action);
        }
        QTest::keyClick(popup, Qt::Key_Return);
    });
    QContextMenuEvent mouse(QContextMenuEvent::Mouse, local, tree->viewport()->mapToGlobal(local));
    QApplication::sendEvent(tree->viewport(), &mouse);
    EXPECT_EQ(pane.menus, 1);
    // The real menu returned Copy Value for the leaf, so the clipboard holds its value "x".
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("x"));
}

TEST_F(ResultContextMenuTest, AnItemRedrawnWhileTheMenuIsUpIsNotUsed)
{
    QGuiApplication::clipboard()->setText(QStringLiteral("before"));
    // A stream's response may redraw the tree while the menu waits for a choice.
    pane.whileShown = [this] { Show(R"({"j":2})"); };
    // Each command is tried on a freshly drawn leaf, and every time the redraw during the menu
    // removes that leaf.
    for (int command : { CKestravoResults::CommandCopyPath, CKestravoResults::CommandCopyValue,
             CKestravoResults::CommandSetValue }) {
        Show(R"({"i":{"config":{"mtu":1500}}})");
        const TreeItem leaf = FindItem(*tree, { R"("i":)", R"("config":)", R"("mtu":1500)" });
        ASSERT_TRUE(leaf);
        pane.command = command;
        RightClick(leaf);
    }
    EXPECT_EQ(pane.menus, 3);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("before"));
    // None of the three commands acted on the replaced item: the clipboard is unchanged and no Set
    // Value call was made.
    EXPECT_TRUE(pane.setValueCalls.empty());
}

} // namespace
