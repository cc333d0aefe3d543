/*
 * Reads another program's accessibility tree over D-Bus and flattens it into a list of the
 * elements that are showing. The constructor asks the session bus where the accessibility bus is
 * and opens a connection of its own to it; findApplication() then picks the program by its process
 * id and remembers its bus name and root. Each shown() walks the tree anew through collect(), and
 * shows() and focused() search that result. Requests block, and a failed one leaves its part of
 * the result empty.
 */
#include "support/wayland/AccessibleApp.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QUuid>

#include <utility>

namespace vantorel::testing {
namespace {

const QString accessible = QStringLiteral("org.a11y.atspi.Accessible");
constexpr int callTimeoutMs = 3000;
// Deeper than any window of ours nests, short of a loop in a broken tree.
constexpr int maximumDepth = 40;
// Bits of AT-SPI's state set.
constexpr uint enabledState = 8;
constexpr uint focusableState = 11;
constexpr uint focusedState = 12;
constexpr uint showingState = 25;

// An error, a timeout and a reply without arguments all become nullopt, so callers may take
// arguments().first() of a result without another check.
std::optional<QDBusMessage> call(const QDBusConnection& bus, const QString& service, const QString& path,
                                 const QString& interface, const char* method,
                                 const QList<QVariant>& arguments = {}) {
    QDBusMessage message =
        QDBusMessage::createMethodCall(service, path, interface, QString::fromLatin1(method));
    message.setArguments(arguments);
    QDBusMessage reply = bus.call(message, QDBus::Block, callTimeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
        return std::nullopt;
    }
    return reply;
}

// An unanswered GetChildren and an element without children both give an empty list.
std::vector<std::pair<QString, QString>> children(const QDBusConnection& bus, const QString& service,
                                                  const QString& path) {
    std::vector<std::pair<QString, QString>> found;
    const std::optional<QDBusMessage> reply = call(bus, service, path, accessible, "GetChildren");
    if (!reply) {
        return found;
    }
    // Must stay const: on a non-const QDBusArgument, beginStructure() and endStructure() pick the
    // overloads that write.
    const auto argument = reply->arguments().first().value<QDBusArgument>();
    argument.beginArray();
    while (!argument.atEnd()) {
        QString name;
        QDBusObjectPath child;
        argument.beginStructure();
        argument >> name >> child;
        argument.endStructure();
        found.emplace_back(name, child.path());
    }
    argument.endArray();
    return found;
}

// The set comes as 32-bit words, lowest bits first: bit 25 is word 0, mask 1 << 25; bit 40 would
// be word 1, mask 1 << 8. A bit beyond the words received counts as unset.
bool hasState(const QList<uint>& states, uint bit) {
    const auto word = static_cast<qsizetype>(bit / 32);
    return word < states.size() && (states[word] & (1u << (bit % 32))) != 0;
}

} // namespace

AccessibleApp::AccessibleApp(pid_t pid, const QDBusConnection& session)
    : pid_(pid), connectionName_(QStringLiteral("accessible-app-") + QUuid::createUuid().toString()) {
    const std::optional<QDBusMessage> address =
        call(session, QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
             QStringLiteral("org.a11y.Bus"), "GetAddress");
    if (!address) {
        return;
    }
    // The random name keeps this connection apart from that of another AccessibleApp in the same
    // process, since Qt shares connections by name.
    QDBusConnection bus =
        QDBusConnection::connectToBus(address->arguments().first().toString(), connectionName_);
    if (bus.isConnected()) {
        bus_ = bus;
    }
}

AccessibleApp::~AccessibleApp() {
    // Drops our handle first: Qt closes a named connection only when no QDBusConnection refers to
    // it any more.
    bus_.reset();
    QDBusConnection::disconnectFromBus(connectionName_);
}

// Searches again on each call until the program has registered; after that the stored name and
// root are used without another lookup.
bool AccessibleApp::findApplication() {
    if (!service_.isEmpty()) {
        return true;
    }
    if (!bus_) {
        return false;
    }
    for (const auto& [service, path] : children(*bus_, QStringLiteral("org.a11y.atspi.Registry"),
                                                QStringLiteral("/org/a11y/atspi/accessible/root"))) {
        // The bus daemon itself knows which process owns a name. A name that has left since the
        // registry listed it gets an error and is skipped.
        const std::optional<QDBusMessage> owner =
            call(*bus_, QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                 QStringLiteral("org.freedesktop.DBus"), "GetConnectionUnixProcessID", {service});
        if (owner && owner->arguments().first().toUInt() == static_cast<uint>(pid_)) {
            service_ = service;
            root_ = path;
            return true;
        }
    }
    return false;
}

std::vector<AccessibleApp::Element> AccessibleApp::shown() {
    std::vector<Element> elements;
    if (findApplication()) {
        // The walk starts below the application's root, which is not listed itself; with no parent
        // states, a top element's own focused bit decides.
        for (const auto& [service, path] : children(*bus_, service_, root_)) {
            collect(service, path, 1, {}, elements);
        }
    }
    return elements;
}

void AccessibleApp::collect(const QString& service, const QString& path, int depth,
                            const QList<uint>& parentStates, std::vector<Element>& into) {
    const std::optional<QDBusMessage> state = call(*bus_, service, path, accessible, "GetState");
    if (!state) {
        return; // gone meanwhile
    }
    QList<uint> states;
    state->arguments().first().value<QDBusArgument>() >> states;
    // An element that isn't showing hides its whole subtree, whatever its children report.
    if (!hasState(states, showingState)) {
        return;
    }
    const std::optional<QDBusMessage> role = call(*bus_, service, path, accessible, "GetRoleName");
    const std::optional<QDBusMessage> name =
        call(*bus_, service, path, QStringLiteral("org.freedesktop.DBus.Properties"), "Get",
             {accessible, QStringLiteral("Name")});
    // A failed role or name read leaves that text empty but keeps the element. For the focus, a
    // row with bit 12 set under a parent with bit 11 but not 12 counts as unfocused; under a
    // parent without bit 11 the row's own bit is enough.
    Element element;
    element.role = role ? role->arguments().first().toString().toStdString() : std::string();
    element.name = name ? name->arguments().first().value<QDBusVariant>().variant().toString().toStdString()
                        : std::string();
    // Qt keeps saying a list's current row has the focus after the list lost it.
    element.focused = hasState(states, focusedState) &&
                      (!hasState(parentStates, focusableState) || hasState(parentStates, focusedState));
    element.enabled = hasState(states, enabledState);
    // Added before its children, so a parent precedes its descendants; focused() relies on this
    // order.
    into.push_back(std::move(element));
    // Elements at depth 40 are still listed, but their children are not read.
    if (depth < maximumDepth) {
        for (const auto& [childService, childPath] : children(*bus_, service, path)) {
            collect(childService, childPath, depth + 1, states, into);
        }
    }
}

bool AccessibleApp::shows(const std::string& role, const std::string& name) {
    for (const Element& element : shown()) {
        if (element.role == role && element.name == name) {
            return true;
        }
    }
    return false;
}

std::optional<AccessibleApp::Element> AccessibleApp::focused() {
    // A focused container holds the focused widget: the deepest one, the last in the tree's order.
    std::optional<Element> found;
    for (Element& element : shown()) {
        if (element.focused) {
            found = std::move(element);
        }
    }
    return found;
}

std::ostream& operator<<(std::ostream& out, const std::vector<AccessibleApp::Element>& elements) {
    for (const AccessibleApp::Element& element : elements) {
        out << element.role << " '" << element.name << "'" << (element.focused ? " focused" : "")
            << (element.enabled ? "" : " disabled") << "\n";
    }
    return out;
}

} // namespace vantorel::testing
