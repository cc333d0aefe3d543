/*
 * Teaches QtDBus to carry a shortcut and lists of them; the two operators must stream the same
 * members in the same order, or what one writes the other can't read.
 */
#include "platform/wayland/PortalShortcut.h"

#include <QDBusMetaType>

namespace vantorel::wayland {

void PortalShortcut::registerTypes() {
    // A static's initialiser runs once, even when threads race.
    static const bool registered = [] {
        qDBusRegisterMetaType<PortalShortcut>();
        qDBusRegisterMetaType<PortalShortcuts>();
        return true;
    }();
    (void)registered;
}

QDBusArgument& operator<<(QDBusArgument& argument, const PortalShortcut& shortcut) {
    argument.beginStructure();
    argument << shortcut.id << shortcut.properties;
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, PortalShortcut& shortcut) {
    argument.beginStructure();
    argument >> shortcut.id >> shortcut.properties;
    argument.endStructure();
    return argument;
}

} // namespace vantorel::wayland
