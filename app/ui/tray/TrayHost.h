#pragma once

#include <QObject>
#include <QTimer>

#include <chrono>

#include <memory>

class QDBusServiceWatcher;

namespace vantorel {

// Whether the desktop shows tray items now: a StatusNotifier watcher on the session bus (KDE,
// XFCE, GNOME with an AppIndicator extension) or an XEmbed tray on the X server. GNOME as it
// comes has neither. Qt settles which kind of tray it talks to at its first tray call and never
// looks again, so the app makes no tray call until this says a host is there.
class TrayHost final : public QObject {
    Q_OBJECT

  public:
    // `recheckInterval`: how often the XEmbed tray is looked for again (the bus reports its
    // names itself).
    explicit TrayHost(std::chrono::milliseconds recheckInterval = std::chrono::seconds(5),
                      QObject* parent = nullptr);
    ~TrayHost() override;

    bool isPresent() const { return present_; }

    static constexpr const char* watcherName = "org.kde.StatusNotifierWatcher";

  signals:
    void presenceChanged(bool present);

  private:
    void update();
    static bool statusNotifierWatcherRuns();
    static bool xembedTrayRuns();

    bool statusNotifierWatcher_ = false;
    bool xembedTray_ = false;
    bool present_ = false;
    std::unique_ptr<QDBusServiceWatcher> watcher_;
    QTimer timer_;
};

} // namespace vantorel
