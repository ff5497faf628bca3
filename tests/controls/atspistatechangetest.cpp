#include "atspistatechange.h"

#include "ctreeaccessible.h"
#include "ctreecontrol.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QGuiApplication>
#include <QTest>

#ifdef KESTRAVO_ATSPI

#include <QDBusConnection>
#include <QDBusMessage>

#include <vector>

namespace {

// What a screen reader hears of a tree's rows: the expanded events on the accessibility bus,
// as (object path, value).
class ExpandedEvents : public QObject
{
    Q_OBJECT

public:
    std::vector<std::pair<QString, int>> heard;

public slots:
    void stateChanged(const QDBusMessage &message)
    {
        const QList<QVariant> args = message.arguments();
        if (args.size() >= 2 && args.at(0).toString() == QLatin1String("expanded"))
            heard.emplace_back(message.path(), args.at(1).toInt());
    }
};

// Where assistive tools find the accessibility bus: the service that a desktop session runs,
// standing in here with the session bus itself as the accessibility bus.
class AccessibilityBusService : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.a11y.Bus")

public slots:
    QString GetAddress() { return qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS"); }
};

} // namespace

// Qt's AT-SPI bridge drops a state change of expanded; the tree sends it itself, for the row
// as the bridge names it. Runs where a bridge runs (the platform of a real window, on a
// session bus): ctest runs it so, under a private bus and display.
TEST(AtSpiStateChangeTest, ExpandingARowIsHeardOnTheAccessibilityBus)
{
    // It serves the accessibility bus itself, so only on a session bus of its own.
    if (!qEnvironmentVariableIsSet("KESTRAVO_PRIVATE_SESSION_BUS"))
        GTEST_SKIP() << "needs a private session bus and display (KESTRAVO_PRIVATE_SESSION_BUS)";
    const QString address = qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS");
    ASSERT_FALSE(address.isEmpty());
    ASSERT_EQ(QGuiApplication::platformName(), QLatin1String("xcb"));
    QDBusConnection service
        = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("a11y-bus"));
    AccessibilityBusService busService;
    ASSERT_TRUE(service.registerObject(
        QStringLiteral("/org/a11y/bus"), &busService, QDBusConnection::ExportAllSlots));
    ASSERT_TRUE(service.registerService(QStringLiteral("org.a11y.Bus")));
    // The bridge finds the service, asks for the bus and turns the accessibility layer on.
    ASSERT_TRUE(QTest::qWaitFor([] { return QAccessible::isActive(); }, 10000));

    QDBusConnection bus = QDBusConnection::connectToBus(address, QStringLiteral("listener"));
    ASSERT_TRUE(bus.isConnected());
    ExpandedEvents events;
    ASSERT_TRUE(bus.connect(QString(), QString(), QStringLiteral("org.a11y.atspi.Event.Object"),
        QStringLiteral("StateChanged"), &events, SLOT(stateChanged(QDBusMessage))));

    CTreeControl tree;
    const TreeItem list = tree.InsertItem(u"list");
    tree.InsertItem(u"entry", list);
    tree.InsertItem(u"other");
    tree.resize(200, 200);
    tree.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&tree));
    tree.SelectItem(list);
    tree.setFocus(Qt::OtherFocusReason);
    QAccessibleInterface *row = QAccessible::queryAccessibleInterface(&tree)->child(0);
    ASSERT_NE(row, nullptr);
    const QString path
        = QStringLiteral("/org/a11y/atspi/accessible/%1").arg(QAccessible::uniqueId(row));

    const std::pair<Qt::Key, int> steps[] = { { Qt::Key_Right, 1 }, { Qt::Key_Left, 0 } };
    for (const auto &[key, expanded] : steps) {
        events.heard.clear();
        QTest::keyClick(&tree, key);
        EXPECT_TRUE(QTest::qWaitFor([&] { return !events.heard.empty(); }, 5000)) << key;
        EXPECT_EQ(events.heard, (std::vector<std::pair<QString, int>> { { path, expanded } }))
            << key;
    }
    QDBusConnection::disconnectFromBus(QStringLiteral("listener"));
    service.unregisterService(QStringLiteral("org.a11y.Bus"));
    QDBusConnection::disconnectFromBus(QStringLiteral("a11y-bus"));
}

#include "atspistatechangetest.moc"

#endif

// Without a running bridge there is no bus to tell, and nothing is sent.
TEST(AtSpiStateChangeTest, NothingIsSentWithoutABridge)
{
    if (QAccessible::isActive())
        GTEST_SKIP() << "a bridge runs";
    CTreeControl tree;
    tree.InsertItem(u"a");
    QAccessibleInterface *row = QAccessible::queryAccessibleInterface(&tree)->child(0);
    ASSERT_NE(row, nullptr);
    EXPECT_FALSE(SendAtSpiStateChange(row, QStringLiteral("expanded"), true));
    EXPECT_FALSE(SendAtSpiStateChange(nullptr, QStringLiteral("expanded"), true));
}
