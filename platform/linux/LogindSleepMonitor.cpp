/*
 * Passes logind's PrepareForSleep signal on to a handler. start builds a Receiver, which holds
 * both the bus connection and the handler, and keeps it only when the subscription succeeds; stop
 * destroys it, which unsubscribes. The moc file is included at the end because a Q_OBJECT class is
 * defined in this source file.
 */
#include "platform/linux/LogindSleepMonitor.h"

#include "platform/linux/BusConnection.h"

#include <QDBusConnection>
#include <QDBusError>
#include <QObject>
#include <QString>

#include <utility>

namespace vantorel {
namespace {

const QString service = QStringLiteral("org.freedesktop.login1");
const QString path = QStringLiteral("/org/freedesktop/login1");
const QString interface = QStringLiteral("org.freedesktop.login1.Manager");
const QString member = QStringLiteral("PrepareForSleep");

} // namespace

class LogindSleepMonitor::Receiver final : public QObject {
    Q_OBJECT

  public:
    Receiver(const std::string& busAddress, std::function<void(bool)> handler)
        : bus_(BusConnection::Bus::system, busAddress, "sleep"), handler_(std::move(handler)) {}

    ~Receiver() override {
        // Members are destroyed after this body, so bus_ is still open for the disconnect.
        bus_->disconnect(service, path, interface, member, this, SLOT(prepareForSleep(bool)));
    }

    // False, with the bus's words in `error`, when the bus cannot be reached.
    bool connectSignal(std::string* error) {
        if (bus_->isConnected() &&
            bus_->connect(service, path, interface, member, this, SLOT(prepareForSleep(bool)))) {
            return true;
        }
        if (error) {
            *error = bus_->lastError().message().toStdString();
        }
        return false;
    }

  private slots:
    // Qt finds this slot by the text in SLOT, so a new name or parameter type has to be repeated
    // in both connect and disconnect; the compiler does not check it.
    void prepareForSleep(bool sleeping) {
        if (handler_) {
            handler_(sleeping);
        }
    }

  private:
    BusConnection bus_;
    std::function<void(bool)> handler_;
};

LogindSleepMonitor::LogindSleepMonitor(std::string busAddress) : busAddress_(std::move(busAddress)) {}

LogindSleepMonitor::~LogindSleepMonitor() = default;

bool LogindSleepMonitor::start(std::function<void(bool sleeping)> handler, std::string* error) {
    // The earlier subscription ends before the new one is tried, so after a false return no
    // handler is active.
    stop();
    auto receiver = std::make_unique<Receiver>(busAddress_, std::move(handler));
    if (!receiver->connectSignal(error)) {
        return false;
    }
    receiver_ = std::move(receiver);
    return true;
}

void LogindSleepMonitor::stop() {
    receiver_.reset();
}

} // namespace vantorel

#include "LogindSleepMonitor.moc"
