#include "platform/linux/LogindSleepMonitor.h"

#include <QDBusConnection>
#include <QDBusError>
#include <QObject>
#include <QString>

#include <atomic>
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
    Receiver(QDBusConnection bus, QString privateName, std::function<void(bool)> handler)
        : bus_(std::move(bus)), privateName_(std::move(privateName)), handler_(std::move(handler)) {}

    ~Receiver() override {
        bus_.disconnect(service, path, interface, member, this, SLOT(prepareForSleep(bool)));
        if (!privateName_.isEmpty()) {
            QDBusConnection::disconnectFromBus(privateName_);
        }
    }

    bool connectSignal() {
        return bus_.connect(service, path, interface, member, this, SLOT(prepareForSleep(bool)));
    }

  private slots:
    void prepareForSleep(bool sleeping) {
        if (handler_) {
            handler_(sleeping);
        }
    }

  private:
    QDBusConnection bus_;
    QString privateName_;
    std::function<void(bool)> handler_;
};

LogindSleepMonitor::LogindSleepMonitor(std::string busAddress) : busAddress_(std::move(busAddress)) {}

LogindSleepMonitor::~LogindSleepMonitor() = default;

bool LogindSleepMonitor::start(std::function<void(bool sleeping)> handler, std::string* error) {
    stop();
    QString privateName;
    QDBusConnection bus = QDBusConnection::systemBus();
    if (!busAddress_.empty()) {
        static std::atomic<unsigned> counter{0};
        privateName = QStringLiteral("vantorel-sleep-%1").arg(counter.fetch_add(1));
        bus = QDBusConnection::connectToBus(QString::fromStdString(busAddress_), privateName);
    }
    auto receiver = std::make_unique<Receiver>(bus, privateName, std::move(handler));
    if (!bus.isConnected() || !receiver->connectSignal()) {
        if (error) {
            *error = bus.lastError().message().toStdString();
        }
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
