/*
 * Checks that PathOfTreeItem turns a chain of node texts into a slash path and that
 * ValueOfItemText takes the value out of one node text, over the forms of text the render code
 * produces. Each case inserts its texts into a fresh CTreeControl, each under the one before, and
 * then compares the deepest node's path and its own text's value with the expected strings. The
 * expected paths drop module prefixes such as "openconfig-system:", write key nodes as
 * [name=value], and split at the colon that follows a member's closing quote, so colons inside
 * values stay in the value.
 */
#include "pathoftreeitem.h"

#include "ctreecontrol.h"

#include <gtest/gtest.h>

#include <QStringList>

namespace {

// The name and value rules on each form of node text, for a node drawn at the end of a chain
// of ancestors: its Copy Path and Copy Value texts.
TEST(ItemNameRulesTest, MemberNameEndsAfterItsClosingQuote)
{
    // One form of node text, with the chain that leads to it and the Copy Path and Copy Value
    // texts expected for its last node.
    struct Case
    {
        const char *form;
        QStringList chain; // from the root down to the node
        QString path;
        QString value;
    };
    // Shared ancestor chains, prefixed to a leaf text with +; for example, config plus the
    // hostname leaf gives "/system/config/hostname".
    const QStringList config = { R"("system":)", R"("config":)" };
    const QStringList eth0 = { R"("openconfig:interfaces":)", R"("interface":)",
        R"(["name"="eth0"])", R"("config":)" };
    // Worked example: in "module-qualified number", eth0 plus the mtu leaf becomes
    // "/interfaces/interface[name=eth0]/config/mtu" because both the "openconfig:" and
    // "openconfig-interfaces:" prefixes are dropped. A text with no quotes, as in the file status
    // case, splits at its first ':', which gives the path "/16/12/2026 07" and the value "05:33:
    // File Updated - out.txt".
    const Case cases[] = {
        { "plain leaf", config + QStringList { R"("hostname":"dev01")" }, "/system/config/hostname",
            "dev01" },
        { "module-qualified leaf",
            config + QStringList { R"("openconfig-system:hostname":"dev01")" },
            "/system/config/hostname", "dev01" },
        { "module-qualified number", eth0 + QStringList { R"("openconfig-interfaces:mtu":1500)" },
            "/interfaces/interface[name=eth0]/config/mtu", "1500" },
        { "value holding ':'", eth0 + QStringList { R"("type":"iana-if-type:ethernetCsmacd")" },
            "/interfaces/interface[name=eth0]/config/type", "iana-if-type:ethernetCsmacd" },
        { "module-qualified name, value holding ':'",
            eth0 + QStringList { R"("openconfig-interfaces:type":"iana-if-type:ethernetCsmacd")" },
            "/interfaces/interface[name=eth0]/config/type", "iana-if-type:ethernetCsmacd" },
        { "value holding ':' right after the name's colon",
            config + QStringList { R"("login-banner":"a:b:c")" }, "/system/config/login-banner",
            "a:b:c" },
        { "module-qualified ancestors",
            { R"("openconfig-system:system":)", R"("openconfig-system:config":)",
                R"("openconfig-system:hostname":"dev01")" },
            "/system/config/hostname", "dev01" },
        { "module-qualified container",
            config.first(1) + QStringList { R"("openconfig-system:config":)" }, "/system/config",
            "openconfig-system:config" },
        { "key node", eth0.first(3), "/interfaces/interface[name=eth0]", "name=eth0" },
        { "key node with a module",
            { R"("interfaces":)", R"("interface":)", R"(["openconfig-interfaces:name"="eth0"])",
                R"("openconfig-interfaces:config":)" },
            "/interfaces/interface[name=eth0]/config", "openconfig-interfaces:config" },
        { "key value holding ':'", { R"("interfaces":)", R"("interface":)", R"(["name"="a:b"])" },
            "/interfaces/interface[name=a:b]", "name=a:b" },
        { "leaf under a module-qualified leaf that became a parent",
            { R"("a":)", R"("openconfig-x:b":1)", R"("c":2)" }, "/a/1/c", "2" },
        { "file status node", { "16/12/2026 07:05:33: File Updated - out.txt" }, "/16/12/2026 07",
            "05:33: File Updated - out.txt" },
        { "bracket left in a leaf by malformed text", { R"("a":)", R"("x":[1)" }, "/a/x", "1" },
        { "leaf list of one string",
            { R"("system":)", R"("aaa":)", R"("authentication":)", R"("config":)",
                R"("authentication-method":["openconfig-aaa-types:LOCAL"])" },
            "/system/aaa/authentication/config/authentication-method",
            R"(["openconfig-aaa-types:LOCAL"])" },
        { "module-qualified leaf list of three strings",
            config + QStringList { R"("openconfig-system:m":["a:b","c,d","e]"])" },
            "/system/config/m", R"(["a:b","c,d","e]"])" },
        { "leaf list of one number", config + QStringList { R"("n":[7])" }, "/system/config/n",
            "[7]" },
        { "leaf list of three numbers", config + QStringList { R"("n":[1,2,3])" },
            "/system/config/n", "[1,2,3]" },
        { "empty leaf list", config + QStringList { R"("n":[])" }, "/system/config/n", "[]" },
        { "value holding brackets", config + QStringList { R"("d":"port [1]")" },
            "/system/config/d", "port [1]" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.form);
        // A fresh tree for each case keeps one case's nodes out of the next case's ancestors.
        CTreeControl tree;
        // The default-constructed item is the parent of the first text, which the expected paths
        // show lands at the top level; each later text goes under the item just inserted.
        TreeItem item;
        for (const QString &text : c.chain)
            item = tree.InsertItem(text, item);
        EXPECT_EQ(PathOfTreeItem(&tree, item), c.path);
        // The value depends only on the last text, not on where that node sits in the tree.
        EXPECT_EQ(ValueOfItemText(c.chain.back()), c.value);
    }
}

} // namespace
