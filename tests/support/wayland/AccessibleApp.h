#pragma once

// What a screen reader finds of a running program on the desktop's accessibility bus (AT-SPI):
// the elements its windows show, their texts, and which one has the keyboard focus. The
// program's toolkit must be on the bus (Qt: QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 in its
// environment, or the desktop's accessibility switched on). A QCoreApplication must exist.

#include <QDBusConnection>
#include <QList>
#include <QString>

#include <sys/types.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace vantorel::testing {

class AccessibleApp {
  public:
    struct Element {
        std::string role; // AT-SPI's role name: "push button", "label", ...
        std::string name; // a button's or label's text
        bool focused = false;
        bool enabled = true;

        bool operator==(const Element&) const = default;
    };

    // The program of process `pid`, found through the session bus's accessibility launcher.
    explicit AccessibleApp(pid_t pid, const QDBusConnection& session = QDBusConnection::sessionBus());
    ~AccessibleApp();
    AccessibleApp(const AccessibleApp&) = delete;
    AccessibleApp& operator=(const AccessibleApp&) = delete;

    // The elements on screen now, in the order of the tree; none while the program is not on
    // the bus (yet).
    std::vector<Element> shown();
    bool shows(const std::string& role, const std::string& name);
    std::optional<Element> focused();

  private:
    bool findApplication();
    void collect(const QString& service, const QString& path, int depth, const QList<uint>& parentStates,
                 std::vector<Element>& into);

    pid_t pid_;
    QString connectionName_;
    std::optional<QDBusConnection> bus_;
    QString service_; // the program's name on the bus, once found
    QString root_;
};

// "role 'name' [focused] [disabled]" per line, for failure messages.
std::ostream& operator<<(std::ostream& out, const std::vector<AccessibleApp::Element>& elements);

} // namespace vantorel::testing
