#pragma once

#include <QObject>

#include <functional>
#include <memory>

class QSocketNotifier;

namespace vantorel {

// SIGTERM, SIGINT and SIGHUP end the app through its normal quit, so the state file is written
// and the CSV rows are on disk. The handler only writes a byte to a pipe; the quit runs on the
// GUI thread when the pipe turns readable. One per process.
class QuitSignals final : public QObject {
    Q_OBJECT

  public:
    explicit QuitSignals(std::function<void()> quit, QObject* parent = nullptr);
    ~QuitSignals() override;

  private:
    std::function<void()> quit_;
    std::unique_ptr<QSocketNotifier> notifier_;
};

} // namespace vantorel
