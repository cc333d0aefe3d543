/*
 * Acts as a screen reader towards one program, given by process id, and asks it over the
 * accessibility bus what a reader would ask. The work is done by a worker object on its own
 * thread: a timer there finds the program and, when walking, reads its object tree a few objects
 * at a time, while bus signals either cause further reads or are kept as things heard. Requests
 * from the test are posted to that thread and waited for; tallies, names, things heard and change
 * counts are copied out directly under a lock. Once the program is found to be gone, the loss is
 * noted and further questions are refused, so loops run dry by themselves.
 */
#include "ScreenReader.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QMetaObject>
#include <QThread>
#include <QTimer>
#include <QUuid>

#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <utility>

namespace vantorel::testing {
namespace {

const QString accessible = QStringLiteral("org.a11y.atspi.Accessible");
const QString registry = QStringLiteral("org.a11y.atspi.Registry");
const QString properties = QStringLiteral("org.freedesktop.DBus.Properties");
const QString rootPath = QStringLiteral("/org/a11y/atspi/accessible/root");
// Long enough for a program busy on a loaded machine; a program that is gone answers at once.
constexpr int callTimeoutMs = 10000;
// Objects read between two looks at the event queue.
constexpr int objectsPerStep = 4;
// Bit numbers in the states' first word, tested as 1u << number. Both are below 32, so that one
// word is enough.
constexpr uint activeState = 1;
constexpr uint showingState = 25;

// Events a screen reader follows; every one names the object it is about.
const std::pair<const char*, const char*> followedEvents[] = {
    {"org.a11y.atspi.Event.Object", "PropertyChange"},  {"org.a11y.atspi.Event.Object", "StateChanged"},
    {"org.a11y.atspi.Event.Object", "ChildrenChanged"}, {"org.a11y.atspi.Event.Object", "BoundsChanged"},
    {"org.a11y.atspi.Event.Object", "TextChanged"},     {"org.a11y.atspi.Event.Window", "Activate"},
    {"org.a11y.atspi.Event.Window", "Deactivate"},      {"org.a11y.atspi.Event.Focus", "Focus"},
};

// The roles a reader goes by to find a window or a notice, as AT-SPI names them; Qt's own role
// names differ for some ("alert message").
QString atspiRoleName(uint role, const QString& toolkitName) {
    static const std::map<uint, const char*> names = {
        {0, "invalid"}, {2, "alert"},    {16, "dialog"}, {20, "filler"},      {23, "frame"},
        {39, "panel"},  {67, "unknown"}, {69, "window"}, {75, "application"}, {101, "notification"},
    };
    // A number the table lacks keeps the toolkit's own word, which is how roles such as "push
    // button" come through. find() compares the toolkit's word and not this table's, so a role
    // given to press() must be spelled as the toolkit spells it.
    const auto known = names.find(role);
    return known != names.end() ? QString::fromLatin1(known->second) : toolkitName;
}

// Where an object lives: the program's name on the bus and the path inside that program. A path
// means something only together with its service, so a walk compares the service before it follows
// the path.
struct Reference {
    QString service;
    QString path;
};

QList<Reference> references(const QVariant& value) {
    QList<Reference> found;
    // The const matters: QDBusArgument picks reading or writing by it, and beginStructure() on a
    // non-const argument would start writing one.
    const auto argument = value.value<QDBusArgument>();
    argument.beginArray();
    while (!argument.atEnd()) {
        Reference reference;
        QDBusObjectPath path;
        argument.beginStructure();
        argument >> reference.service >> path;
        argument.endStructure();
        reference.path = path.path();
        found.append(reference);
    }
    argument.endArray();
    return found;
}

} // namespace

namespace {

const QString table = QStringLiteral("org.a11y.atspi.Table");
const QString nullPath = QStringLiteral("/org/a11y/atspi/null");

// The object an answer names; the null path when it names none.
QString referencedPath(const QVariant& value) {
    // The type is looked at before anything is unpacked, because callers pass value(0) of an
    // answer that may be empty. That gives an argument which is no structure, and so the null
    // path.
    const auto argument = value.value<QDBusArgument>();
    if (argument.currentType() != QDBusArgument::StructureType) {
        return nullPath;
    }
    QString service;
    QDBusObjectPath path;
    argument.beginStructure();
    argument >> service >> path;
    argument.endStructure();
    return path.path().isEmpty() ? nullPath : path.path();
}

} // namespace

// Lives on the reader's thread. The bus connection, service_, reading_ and walk_ are used on that
// thread alone and need no lock; tally_, names_, heard_ and childrenChanged_ are also read from
// the test's thread, so each use of them holds lock_. Blocking calls run no event loop, so one
// slot or request ends before the next begins.
class ScreenReader::Worker final : public QObject {
    Q_OBJECT

  public:
    // The connection's name is made unique because connectToBus() hands back the existing
    // connection for a name already in use, and two readers would then share one.
    Worker(pid_t pid, Reading reading)
        : pid_(pid), walking_(reading == Reading::walking),
          name_(QStringLiteral("screen-reader-") + QUuid::createUuid().toString()) {}

    ~Worker() override {
        // Our own copy goes first: Qt closes a named connection only when no QDBusConnection
        // object refers to it any longer.
        bus_.reset();
        QDBusConnection::disconnectFromBus(name_);
    }

    // Accessibility has a bus of its own, whose address the session bus gives. When the address or
    // the connection fails, bus_ stays empty and the timer is not started; findApplication() then
    // says no, and searches come back with nothing.
    void start() {
        const QDBusMessage address = QDBusConnection::sessionBus().call(
            QDBusMessage::createMethodCall(QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
                                           QStringLiteral("org.a11y.Bus"), QStringLiteral("GetAddress")),
            QDBus::Block, callTimeoutMs);
        if (address.type() != QDBusMessage::ReplyMessage || address.arguments().isEmpty()) {
            return;
        }
        bus_.emplace(QDBusConnection::connectToBus(address.arguments().first().toString(), name_));
        if (!bus_->isConnected()) {
            bus_.reset();
            return;
        }
        // Toolkits tell only the events someone asked the registry for.
        for (const char* event : {"object:", "window:", "focus:"}) {
            QDBusMessage message =
                QDBusMessage::createMethodCall(registry, QStringLiteral("/org/a11y/atspi/registry"), registry,
                                               QStringLiteral("RegisterEvent"));
            message << QString::fromLatin1(event) << QStringList() << QString();
            bus_->call(message, QDBus::Block, callTimeoutMs);
        }
        for (const auto& [interface, member] : followedEvents) {
            // No sender and no path are named, so signals of other programs arrive too, and
            // onEvent() drops them by service. The slot is found by its name as text, so it must
            // stay declared under slots with exactly this parameter.
            bus_->connect(QString(), QString(), QLatin1String(interface), QLatin1String(member), this,
                          SLOT(onEvent(QDBusMessage)));
        }
        connect(&step_, &QTimer::timeout, this, &Worker::step);
        // Needed when listening as well: step() is what finds the program, and onEvent() drops
        // every signal until service_ is known.
        step_.start(1);
    }

    Tally tally() const {
        std::lock_guard guard(lock_);
        return tally_;
    }

    std::set<std::string> names() const {
        std::lock_guard guard(lock_);
        return names_;
    }

    // Runs the object's first action, number 0, and waits for the answer. True means that the
    // program itself said it was done; an object not found, a failed call and a refusal all give
    // false.
    bool press(const QString& role, const QString& name) {
        const std::optional<QString> path = find(role, name);
        const std::optional<QVariant> done =
            path ? ask(*path, QStringLiteral("org.a11y.atspi.Action"), "DoAction", {0}) : std::nullopt;
        return done && done->toBool();
    }

    bool pressWithoutWaiting(const QString& role, const QString& name) {
        const std::optional<QString> path = find(role, name);
        if (!path) {
            return false;
        }
        QDBusMessage message = QDBusMessage::createMethodCall(
            service_, *path, QStringLiteral("org.a11y.atspi.Action"), QStringLiteral("DoAction"));
        message << 0;
        // True here means only that the message was handed to the connection. Whether the action
        // was done is not known, which suits an action that keeps the program from answering for a
        // while.
        return bus_->send(message);
    }

    // Searches breadth first through all objects of the program, shown or not, and takes those
    // with a Table interface. The views it returns are what the other table requests need: those
    // go straight to put(), which relies on bus_ and service_ being set, as they are once a view
    // has been found.
    std::vector<ItemView> itemViews() {
        std::vector<ItemView> found;
        if (!findApplication()) {
            return found;
        }
        // Counting starts with the first call that finds the program, so childrenChanges() is 0
        // for anything earlier. If the connection fails the flag stays false and the next call
        // tries again.
        if (!countingChildren_) {
            countingChildren_ =
                bus_->connect(QString(), QString(), QStringLiteral("org.a11y.atspi.Event.Object"),
                              QStringLiteral("ChildrenChanged"), this, SLOT(onChildrenChanged(QDBusMessage)));
        }
        std::deque<QString> paths{rootPath};
        std::set<QString> seen;
        while (!paths.empty() && !lost()) {
            const QString path = paths.front();
            paths.pop_front();
            // An object reached twice, or a loop among the children, is passed over here;
            // otherwise the search might not end.
            if (!seen.insert(path).second) {
                continue;
            }
            const QStringList interfaces =
                ask(path, accessible, "GetInterfaces").value_or(QVariant()).toStringList();
            if (interfaces.contains(table)) {
                ItemView view;
                view.path = path.toStdString();
                view.role =
                    ask(path, accessible, "GetRoleName").value_or(QVariant()).toString().toStdString();
                view.name =
                    property(path, QStringLiteral("Name")).value_or(QVariant()).toString().toStdString();
                view.rows = tableCount(path, "NRows");
                view.columns = tableCount(path, "NColumns");
                view.children = property(path, QStringLiteral("ChildCount")).value_or(QVariant()).toInt();
                found.push_back(view);
                continue; // its children are its cells
            }
            if (const std::optional<QVariant> children = ask(path, accessible, "GetChildren")) {
                for (const Reference& child : references(*children)) {
                    // A child may belong to another program. Its path would be asked of service_,
                    // where it names nothing or something else.
                    if (child.service == service_) {
                        paths.push_back(child.path);
                    }
                }
            }
        }
        return found;
    }

    // Asks a table about places just outside it and keeps the answers that claim something is
    // there, so an empty `said` means that no answer did. A failed call counts as asked but says
    // nothing; whether the program was lost over it is seen in the tally. If it lasts, 49
    // questions are put: 20 by row and column, 3 and 6 by index, 20 about whole rows and columns.
    PastTheEnd askPastTheEnd(const ItemView& view) {
        using Answer = QList<QVariant>;
        // Each of these tells whether an answer means "nothing there". value(0) of an empty answer
        // is an empty QVariant, which reads as 0, false and blank, so an empty answer passes all
        // of them but minusOne.
        const auto zero = [](const Answer& answer) { return answer.value(0).toInt() == 0; };
        const auto no = [](const Answer& answer) { return !answer.value(0).toBool(); };
        const auto minusOne = [](const Answer& answer) { return answer.value(0).toInt() == -1; };
        const auto nobody = [](const Answer& answer) { return referencedPath(answer.value(0)) == nullPath; };
        const auto blank = [](const Answer& answer) { return answer.value(0).toString().isEmpty(); };
        // Found, row, column, row span, column span, selected.
        const auto noCell = [](const Answer& answer) {
            // The program may say "not found", or say "found" with row -1 and no span. So (true,
            // -1, -1, 0, 0, false) is nothing, while (true, 2, 0, 1, 1, false) claims a cell and
            // is reported.
            return !answer.value(0).toBool() ||
                   (answer.value(1).toInt() == -1 && answer.value(3).toInt() <= 0);
        };
        struct Question {
            // A reference, so it must be bound to a string that outlives the list, as the
            // constants `table` and `accessible` do.
            const QString& interface;
            QString method;
            QList<QVariant> arguments;
            std::function<bool(const Answer&)> nothing;
        };
        const int rows = view.rows;
        const int columns = view.columns;
        const int cells = rows * columns;
        std::vector<Question> questions;
        // One past the last row, one past the last column, past both, and before the first. For 3
        // rows and 2 columns these are (3, 0), (0, 2), (3, 2) and (-1, -1).
        for (const auto& [row, column] : {std::pair{rows, 0}, {0, columns}, {rows, columns}, {-1, -1}}) {
            questions.push_back({table, "GetAccessibleAt", {row, column}, nobody});
            questions.push_back({table, "GetIndexAt", {row, column}, minusOne});
            questions.push_back({table, "GetRowExtentAt", {row, column}, zero});
            questions.push_back({table, "GetColumnExtentAt", {row, column}, zero});
            questions.push_back({table, "IsSelected", {row, column}, no});
        }
        // The child count is asked besides rows times columns because the two can differ, as when
        // headers are children too. With 3 rows, 2 columns and 8 children the indexes are 6, 8 and
        // -1.
        for (const int index : {cells, view.children, -1}) {
            questions.push_back({table, "GetRowColumnExtentsAtIndex", {index}, noCell});
        }
        for (const int index : {view.children, -1}) {
            questions.push_back({table, "GetRowAtIndex", {index}, minusOne});
            questions.push_back({table, "GetColumnAtIndex", {index}, minusOne});
            questions.push_back({accessible, "GetChildAtIndex", {index}, nobody});
        }
        for (const auto& [kind, count] : {std::pair{"Row", rows}, {"Column", columns}}) {
            for (const int at : {count, -1}) {
                const auto asked = [&](const char* before, const char* after, auto nothing) {
                    // The method's name is put together from three parts: "Get", "Row" and
                    // "Header" give GetRowHeader, and "Is", "Column" and "Selected" give
                    // IsColumnSelected. Rows are asked at their own count and columns at theirs,
                    // each also at -1.
                    questions.push_back({table, QString::fromLatin1(before) + kind + after, {at}, nothing});
                };
                asked("Get", "Header", nobody);
                asked("Get", "Description", blank);
                asked("Is", "Selected", no);
                asked("Add", "Selection", no);
                asked("Remove", "Selection", no);
            }
        }
        PastTheEnd result;
        const QString path = QString::fromStdString(view.path);
        // Set before the first question, so that the report of a loss names this view.
        reading_ = QString::fromStdString(view.role + " '" + view.name + "'");
        for (const Question& question : questions) {
            if (lost()) {
                break;
            }
            ++result.asked;
            const std::optional<Answer> answer =
                put(path, question.interface, question.method.toLatin1().constData(), question.arguments);
            if (answer && !question.nothing(*answer)) {
                QStringList shown;
                for (const QVariant& value : *answer) {
                    // A reference has no text of its own, so its path is shown. A finished line
                    // reads like "GetIndexAt(3, 0) -> 6".
                    shown << (value.canConvert<QDBusArgument>() ? referencedPath(value) : value.toString());
                }
                result.said.push_back(
                    describe(question.method.toLatin1().constData(), question.arguments).toStdString() +
                    " -> " + shown.join(QStringLiteral(", ")).toStdString());
            }
        }
        return result;
    }

    // Empty when the call fails, when there is no cell at that place, and when the cell has no
    // name; the caller can't tell these apart.
    std::string cellName(const ItemView& view, int row, int column) {
        return nameOf(put(QString::fromStdString(view.path), table, "GetAccessibleAt", {row, column}));
    }

    std::string columnHeaderName(const ItemView& view, int column) {
        return nameOf(put(QString::fromStdString(view.path), table, "GetColumnHeader", {column}));
    }

    bool selectRow(const ItemView& view, int row) {
        const std::optional<QList<QVariant>> done =
            put(QString::fromStdString(view.path), table, "AddRowSelection", {row});
        return done && done->value(0).toBool();
    }

    // Replaces the whole text of the first editable object on screen, searching breadth first, and
    // returns the program's own answer. Objects not showing are left out with all that is below
    // them; the root is let through because an application has no showing state.
    bool setEditableText(const QString& text) {
        if (!findApplication()) {
            return false;
        }
        std::deque<QString> paths{rootPath};
        while (!paths.empty() && !lost()) {
            const QString path = paths.front();
            paths.pop_front();
            if (path != rootPath && !showing(path)) {
                continue;
            }
            const QStringList interfaces =
                ask(path, accessible, "GetInterfaces").value_or(QVariant()).toStringList();
            if (interfaces.contains(QStringLiteral("org.a11y.atspi.EditableText"))) {
                const std::optional<QList<QVariant>> done =
                    put(path, QStringLiteral("org.a11y.atspi.EditableText"), "SetTextContents", {text});
                return done && done->value(0).toBool();
            }
            if (const std::optional<QVariant> children = ask(path, accessible, "GetChildren")) {
                for (const Reference& child : references(*children)) {
                    paths.push_back(child.path);
                }
            }
        }
        return false;
    }

    // Hands over what was heard since the last call and leaves the list empty, so each item is
    // given out once. It doesn't wait for the worker: an object still being read comes with a
    // later call.
    std::vector<Heard> takeHeard() {
        std::lock_guard guard(lock_);
        return std::exchange(heard_, {});
    }

    long childrenChanges(const QString& path) const {
        std::lock_guard guard(lock_);
        const auto counted = childrenChanged_.find(path);
        return counted == childrenChanged_.end() ? 0 : counted->second;
    }

  private slots:
    void onChildrenChanged(const QDBusMessage& message) {
        // The signal's path is the object whose children changed, so the count is kept by parent.
        // The same signal also reaches onEvent(), which counts it separately in the tally.
        if (message.service() == service_) {
            std::lock_guard guard(lock_);
            ++childrenChanged_[message.path()];
        }
    }

  private:
    // The first shown object of that role and name, else the first one not shown.
    std::optional<QString> find(const QString& role, const QString& name) {
        if (!findApplication()) {
            return std::nullopt;
        }
        std::deque<QString> paths{rootPath};
        // One not on screen (a menu's item, a page's button hidden behind another page) is
        // pressed only when no shown one answers.
        std::optional<QString> hidden;
        // There is no look at lost() here because none is needed: after a loss ask() gives
        // nothing, no children are added, and the queue runs empty.
        while (!paths.empty()) {
            const QString path = std::exchange(paths.front(), {});
            paths.pop_front();
            const std::optional<QVariant> roleName = ask(path, accessible, "GetRoleName");
            const std::optional<QVariant> shownName = property(path, QStringLiteral("Name"));
            if (roleName && shownName && roleName->toString() == role && shownName->toString() == name) {
                if (showing(path)) {
                    return path;
                }
                // value_or keeps the match found earliest; later hidden ones don't replace it.
                hidden = hidden.value_or(path);
            }
            if (const std::optional<QVariant> children = ask(path, accessible, "GetChildren")) {
                for (const Reference& child : references(*children)) {
                    paths.push_back(child.path);
                }
            }
        }
        return hidden;
    }

    // Not done through property(), which asks for properties of the Accessible interface, while
    // these belong to Table. A count that can't be read is 0.
    int tableCount(const QString& path, const char* name) {
        const std::optional<QVariant> value =
            ask(path, properties, "Get", {table, QString::fromLatin1(name)});
        return value ? value->value<QDBusVariant>().variant().toInt() : 0;
    }

    std::string nameOf(const std::optional<QList<QVariant>>& reference) {
        const QString path = reference ? referencedPath(reference->value(0)) : nullPath;
        if (path == nullPath) {
            return {};
        }
        return property(path, QStringLiteral("Name")).value_or(QVariant()).toString().toStdString();
    }

    static QString describe(const char* method, const QList<QVariant>& arguments) {
        QStringList shown;
        for (const QVariant& argument : arguments) {
            shown << argument.toString();
        }
        return QString::fromLatin1(method) + QLatin1Char('(') + shown.join(QStringLiteral(", ")) +
               QLatin1Char(')');
    }

    bool countingChildren_ = false;
    std::map<QString, long> childrenChanged_;

  private slots:
    void onEvent(const QDBusMessage& message) {
        // Signals that come before step() has found the program are dropped here, and those after
        // a loss as well.
        if (service_.isEmpty() || message.service() != service_ || lost()) {
            return;
        }
        {
            std::lock_guard guard(lock_);
            ++tally_.events;
        }
        // When listening, only focus and showing changes are read. When walking, the object of
        // every signal is read, but without its children joining the walk.
        if (!walking_) {
            hear(message);
            return;
        }
        read(message.path(), false);
    }

  private:
    void step() {
        // The order counts: findApplication() comes before the look at walking_, so a listening
        // reader also gets its service_ from this timer. Until the program is on the bus, each
        // tick tries again.
        if (lost() || !findApplication() || !walking_) {
            return;
        }
        // A few objects, then back to the event loop, where signals and the test's blocking
        // requests wait their turn. One long walk would hold them all up.
        for (int i = 0; i < objectsPerStep && !lost(); ++i) {
            // An empty queue means the last walk is finished, so the next begins at the root. The
            // tally counts walks begun: 2 means that one has been completed.
            if (walk_.empty()) {
                walk_.push_back(rootPath);
                std::lock_guard guard(lock_);
                ++tally_.walks;
            }
            const QString path = std::exchange(walk_.front(), {});
            walk_.pop_front();
            read(path, true);
        }
    }

    // One object, as a reader reads it: what it is, what it says, where it sits and what it
    // holds, each child asked for by number after counting.
    void read(const QString& path, bool walkOn) {
        // Most answers below are thrown away: the asking is what counts, as it makes the program
        // run its accessibility code. What stays is the number of replies in the tally, or the
        // loss if the program goes away.
        ask(path, accessible, "GetRole");
        const std::optional<QVariant> role = ask(path, accessible, "GetRoleName");
        const std::optional<QVariant> name = property(path, QStringLiteral("Name"));
        if (name) {
            std::lock_guard guard(lock_);
            names_.insert(name->toString().toStdString());
        }
        // A loss in the calls below is reported with this role and name. A question mark stands
        // for a role that could not be read.
        reading_ = (role ? role->toString() : QStringLiteral("?")) + QStringLiteral(" '") +
                   (name ? name->toString() : QString()) + QStringLiteral("'");
        property(path, QStringLiteral("Description"));
        property(path, QStringLiteral("Parent"));
        ask(path, accessible, "GetIndexInParent");
        ask(path, accessible, "GetAttributes");
        ask(path, accessible, "GetRelationSet");
        std::optional<QVariant> states = ask(path, accessible, "GetState");
        const std::optional<QVariant> count = property(path, QStringLiteral("ChildCount"));
        const QStringList interfaces =
            ask(path, accessible, "GetInterfaces").value_or(QVariant()).toStringList();
        // What a reader speaks of it besides its name.
        if (interfaces.contains(QStringLiteral("org.a11y.atspi.Text"))) {
            ask(path, QStringLiteral("org.a11y.atspi.Text"), "GetText", {0, -1});
        }
        if (interfaces.contains(QStringLiteral("org.a11y.atspi.Action"))) {
            ask(path, QStringLiteral("org.a11y.atspi.Action"), "GetActions");
        }
        if (interfaces.contains(QStringLiteral("org.a11y.atspi.Component"))) {
            // The argument is sent with the D-Bus type of its C++ type, so it has to be an
            // unsigned 0; a plain 0 would go out as a signed integer and not fit the method's
            // signature.
            ask(path, QStringLiteral("org.a11y.atspi.Component"), "GetExtents", {QVariant::fromValue(0u)});
        }
        // Item views answer a number past their last themselves (and log a warning for it).
        const bool table = interfaces.contains(QStringLiteral("org.a11y.atspi.Table"));
        if (count && !table) {
            // Up to the one past the last: the count may be one too high by the time a reader
            // asks.
            for (int index = 0; index <= count->toInt() && !lost(); ++index) {
                ask(path, accessible, "GetChildAtIndex", {index});
            }
        }
        if (!walkOn || !states) {
            return;
        }
        QList<uint> bits;
        states->value<QDBusArgument>() >> bits;
        // Like a reader, it goes into what is on screen; the root, an application, shows nothing.
        if (path != rootPath && (bits.isEmpty() || (bits[0] & (1u << showingState)) == 0)) {
            return;
        }
        if (const std::optional<QVariant> children = ask(path, accessible, "GetChildren")) {
            for (const Reference& child : references(*children)) {
                if (child.service == service_) {
                    walk_.push_back(child.path);
                }
            }
        }
    }

    // As a reader hears it: a focus gained, read with what is above it up to the application
    // (where a reader looks for its window), or an object come on screen.
    void hear(const QDBusMessage& message) {
        const QList<QVariant> arguments = message.arguments();
        // The first argument names the state and the second is 1 when it was gained. A focus lost
        // or an object hidden comes with 0 and is passed over.
        if (message.member() != QLatin1String("StateChanged") || arguments.size() < 2 ||
            arguments[1].toInt() != 1) {
            return;
        }
        Heard heard;
        const QString kind = arguments[0].toString();
        if (kind == QLatin1String("focused")) {
            heard.event = Heard::Event::focus;
        } else if (kind == QLatin1String("showing")) {
            heard.event = Heard::Event::shown;
        } else {
            return;
        }
        // Read now, not when the signal was sent. On a busy machine the object may have changed or
        // left the screen meanwhile, so a "shown" object can come with `showing` false.
        heard.object = readObject(message.path());
        if (heard.event == Heard::Event::focus) {
            QString path = message.path();
            // Deep enough for any window of ours; a loop in the parents must not hang the reader.
            for (int depth = 0; depth < 64; ++depth) {
                path = parentOf(path);
                if (path.isEmpty() || path == rootPath || path == QLatin1String("/org/a11y/atspi/null")) {
                    break;
                }
                // Nearest first, with the application's root left out. So the last one is the
                // top-level window, provided the chain of parents could be read to its end.
                heard.ancestors.push_back(readObject(path));
            }
        }
        // Locked only now that all reading is done: readObject() goes through put(), which takes
        // the same lock, and a std::mutex taken twice by one thread would hang. It also means that
        // takeHeard() sees only finished items.
        std::lock_guard guard(lock_);
        heard_.push_back(std::move(heard));
    }

    Object readObject(const QString& path) {
        Object object;
        object.path = path.toStdString();
        const std::optional<QVariant> role = ask(path, accessible, "GetRole");
        const QString toolkitName = ask(path, accessible, "GetRoleName").value_or(QVariant()).toString();
        object.role = role ? atspiRoleName(role->toUInt(), toolkitName).toStdString() : std::string();
        object.name = property(path, QStringLiteral("Name")).value_or(QVariant()).toString().toStdString();
        object.description =
            property(path, QStringLiteral("Description")).value_or(QVariant()).toString().toStdString();
        const uint states = stateWord(path);
        object.active = (states & (1u << activeState)) != 0;
        object.showing = (states & (1u << showingState)) != 0;
        return object;
    }

    QString parentOf(const QString& path) {
        const std::optional<QVariant> parent = property(path, QStringLiteral("Parent"));
        if (!parent) {
            return {};
        }
        Reference reference;
        QDBusObjectPath objectPath;
        const auto argument = parent->value<QDBusArgument>();
        argument.beginStructure();
        argument >> reference.service >> objectPath;
        argument.endStructure();
        return objectPath.path();
    }

    // The first word of the object's states (where "active" and "showing" are); 0 when unread.
    uint stateWord(const QString& path) {
        const std::optional<QVariant> states = ask(path, accessible, "GetState");
        QList<uint> bits;
        if (states) {
            states->value<QDBusArgument>() >> bits;
        }
        return bits.isEmpty() ? 0 : bits[0];
    }

    // An object whose states can't be read counts as not showing, so find() treats it as hidden
    // and setEditableText() passes it over.
    bool showing(const QString& path) { return (stateWord(path) & (1u << showingState)) != 0; }

    std::optional<QVariant> property(const QString& path, const QString& name) {
        std::optional<QVariant> value = ask(path, properties, "Get", {accessible, name});
        if (value) {
            // Properties.Get returns its value inside a variant, which Qt delivers as a
            // QDBusVariant; this takes the value itself out.
            value = value->value<QDBusVariant>().variant();
        }
        return value;
    }

    // The first value of the answer; none when the call failed. A program that stopped
    // answering is noted as lost, with what was asked.
    std::optional<QVariant> ask(const QString& path, const QString& interface, const char* method,
                                const QList<QVariant>& arguments = {}) {
        const std::optional<QList<QVariant>> answer = put(path, interface, method, arguments);
        if (!answer) {
            return std::nullopt;
        }
        // An answer without values gives an empty QVariant, not nullopt, so callers can tell
        // "answered with nothing" from "failed".
        return answer->isEmpty() ? QVariant() : answer->first();
    }

    // The whole answer, as ask() gives its first value.
    std::optional<QList<QVariant>> put(const QString& path, const QString& interface, const char* method,
                                       const QList<QVariant>& arguments) {
        // After a loss nothing more is sent. That keeps the report of the first loss from being
        // overwritten by later ones.
        if (lost()) {
            return std::nullopt;
        }
        QDBusMessage message =
            QDBusMessage::createMethodCall(service_, path, interface, QString::fromLatin1(method));
        message.setArguments(arguments);
        const QDBusMessage reply = bus_->call(message, QDBus::Block, callTimeoutMs);
        if (reply.type() == QDBusMessage::ReplyMessage) {
            std::lock_guard guard(lock_);
            ++tally_.reads;
            return reply.arguments();
        }
        const QString error = reply.errorName();
        // An error alone is no loss: a living program may refuse a call, or be too slow for the
        // timeout. What decides is whether its name is still on the bus; if the bus can't be
        // asked, value() is false and the program counts as gone.
        const bool gone = !bus_->interface()->isServiceRegistered(service_).value();
        if (gone || error == QStringLiteral("org.freedesktop.DBus.Error.ServiceUnknown")) {
            std::lock_guard guard(lock_);
            // This text is both the report and the flag: lost() tests whether it is empty, so it
            // must never be set to an empty string.
            tally_.lost = (describe(method, arguments) + QStringLiteral(" of ") + reading_ +
                           QStringLiteral(" at ") + path + QStringLiteral(": ") + error +
                           QStringLiteral(" (") + reply.errorMessage() + QLatin1Char(')'))
                              .toStdString();
        }
        return std::nullopt;
    }

    // The registry's root lists the running applications, and the bus tells which process owns
    // each name; the one with our pid is ours. The answer is kept for good, so later calls cost
    // nothing. False may just mean that the program has not registered yet.
    bool findApplication() {
        if (!service_.isEmpty()) {
            return true;
        }
        if (!bus_) {
            return false;
        }
        const QDBusMessage children = bus_->call(
            QDBusMessage::createMethodCall(registry, rootPath, accessible, QStringLiteral("GetChildren")),
            QDBus::Block, callTimeoutMs);
        if (children.type() != QDBusMessage::ReplyMessage || children.arguments().isEmpty()) {
            return false;
        }
        for (const Reference& application : references(children.arguments().first())) {
            if (bus_->interface()->servicePid(application.service).value() == static_cast<uint>(pid_)) {
                service_ = application.service;
                return true;
            }
        }
        return false;
    }

    // Takes lock_ itself, so it must not be called while a guard is held.
    bool lost() const {
        std::lock_guard guard(lock_);
        return !tally_.lost.empty();
    }

    const pid_t pid_;
    const bool walking_;
    const QString name_;
    std::optional<QDBusConnection> bus_;
    QString service_; // the program's name on the bus, once found
    QString reading_; // role and name of the object being read, for the report of a loss
    std::deque<QString> walk_;
    // A child of the worker, so that moveToThread() takes it along; a timer can be started only
    // from the thread it belongs to.
    QTimer step_{this};
    mutable std::mutex lock_;
    Tally tally_;
    std::set<std::string> names_;
    std::vector<Heard> heard_;
};

ScreenReader::ScreenReader(pid_t pid, Reading reading) : thread_(std::make_unique<QThread>()) {
    auto worker = std::make_unique<Worker>(pid, reading);
    worker->moveToThread(thread_.get());
    // Ownership passes from the unique_ptr to the thread's end: `finished` triggers deleteLater,
    // so the worker dies on its own thread, where its timer and connection live.
    worker_ = worker.release();
    QObject::connect(thread_.get(), &QThread::finished, worker_, &QObject::deleteLater);
    thread_->start();
    // Queued, so that the connection and the timer start on the worker's thread. The constructor
    // returns before the bus is reached; requests made meanwhile wait in the queue behind start().
    QMetaObject::invokeMethod(
        worker_, [worker = worker_] { worker->start(); }, Qt::QueuedConnection);
}

ScreenReader::~ScreenReader() {
    // quit() takes effect once the slot in progress returns, so wait() may last as long as the bus
    // calls that slot still makes. After it the worker is gone.
    thread_->quit();
    thread_->wait();
}

ScreenReader::Tally ScreenReader::tally() const {
    return worker_->tally();
}

std::set<std::string> ScreenReader::namesRead() const {
    return worker_->names();
}

std::vector<ScreenReader::ItemView> ScreenReader::itemViews() {
    std::vector<ItemView> found;
    // The lambda may hold references to locals because the caller stands still until it has run.
    // For the same reason this and the other blocking requests must not be made from the worker's
    // own thread, which would wait for itself.
    QMetaObject::invokeMethod(
        worker_, [&] { found = worker_->itemViews(); }, Qt::BlockingQueuedConnection);
    return found;
}

ScreenReader::PastTheEnd ScreenReader::askPastTheEnd(const ItemView& view) {
    PastTheEnd answers;
    QMetaObject::invokeMethod(
        worker_, [&] { answers = worker_->askPastTheEnd(view); }, Qt::BlockingQueuedConnection);
    return answers;
}

std::string ScreenReader::cellName(const ItemView& view, int row, int column) {
    std::string name;
    QMetaObject::invokeMethod(
        worker_, [&] { name = worker_->cellName(view, row, column); }, Qt::BlockingQueuedConnection);
    return name;
}

std::string ScreenReader::columnHeaderName(const ItemView& view, int column) {
    std::string name;
    QMetaObject::invokeMethod(
        worker_, [&] { name = worker_->columnHeaderName(view, column); }, Qt::BlockingQueuedConnection);
    return name;
}

bool ScreenReader::selectRow(const ItemView& view, int row) {
    bool selected = false;
    QMetaObject::invokeMethod(
        worker_, [&] { selected = worker_->selectRow(view, row); }, Qt::BlockingQueuedConnection);
    return selected;
}

bool ScreenReader::setEditableText(const std::string& text) {
    bool set = false;
    QMetaObject::invokeMethod(
        worker_, [&] { set = worker_->setEditableText(QString::fromStdString(text)); },
        Qt::BlockingQueuedConnection);
    return set;
}

bool ScreenReader::pressWithoutWaiting(const std::string& role, const std::string& name) {
    bool pressed = false;
    // The caller still waits for the search through the tree; only the program's answer to the
    // action is not waited for.
    QMetaObject::invokeMethod(
        worker_,
        [&] {
            pressed =
                worker_->pressWithoutWaiting(QString::fromStdString(role), QString::fromStdString(name));
        },
        Qt::BlockingQueuedConnection);
    return pressed;
}

long ScreenReader::childrenChanges(const std::string& path) const {
    return worker_->childrenChanges(QString::fromStdString(path));
}

bool ScreenReader::press(const std::string& role, const std::string& name) {
    bool pressed = false;
    QMetaObject::invokeMethod(
        worker_,
        [&] { pressed = worker_->press(QString::fromStdString(role), QString::fromStdString(name)); },
        Qt::BlockingQueuedConnection);
    return pressed;
}

std::vector<ScreenReader::Heard> ScreenReader::takeHeard() {
    return worker_->takeHeard();
}

} // namespace vantorel::testing

#include "ScreenReader.moc"
