#include "atspistatechange.h"

#include <QAccessible>
#include <QString>

#ifdef KESTRAVO_ATSPI

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVariant>

namespace {

// An object on the bus as AT-SPI names it: the connection's unique name and the object path.
struct AtSpiReference
{
    QString service;
    QDBusObjectPath path;
};

QDBusArgument &operator<<(QDBusArgument &argument, const AtSpiReference &reference)
{
    argument.beginStructure();
    argument << reference.service << reference.path;
    argument.endStructure();
    return argument;
}

const QDBusArgument &operator>>(const QDBusArgument &argument, AtSpiReference &reference)
{
    argument.beginStructure();
    argument >> reference.service >> reference.path;
    argument.endStructure();
    return argument;
}

} // namespace

Q_DECLARE_METATYPE(AtSpiReference)

bool SendAtSpiStateChange(QAccessibleInterface *object, const QString &state, bool on)
{
    if (!object || !object->isValid() || !QAccessible::isActive())
        return false;
    // The name under which Qt's bridge opens its accessibility bus connection; looking it up
    // opens nothing new.
    const QDBusConnection bus(QStringLiteral("a11y"));
    if (!bus.isConnected())
        return false;
    static const QMetaType registered = qDBusRegisterMetaType<AtSpiReference>();
    (void)registered;
    // The paths the bridge gives its objects: the accessible's unique id under a fixed prefix.
    const QString path = QStringLiteral("/org/a11y/atspi/accessible/")
        + QString::number(QAccessible::uniqueId(object));
    const QString service = bus.baseService();
    QDBusMessage signal = QDBusMessage::createSignal(
        path, QStringLiteral("org.a11y.atspi.Event.Object"), QStringLiteral("StateChanged"));
    signal << state << int(on) << 0
           << QVariant::fromValue(QDBusVariant(
                  QVariant::fromValue(AtSpiReference { service, QDBusObjectPath(path) })))
           << QVariant::fromValue(AtSpiReference {
                  service, QDBusObjectPath(QStringLiteral("/org/a11y/atspi/accessible/root")) });
    return bus.send(signal);
}

#else

bool SendAtSpiStateChange(QAccessibleInterface *, const QString &, bool)
{
    return false;
}

#endif
