#pragma once

#include <QDBusError>
#include <QDBusMessage>
#include <QObject>
#include <QTimer>

#include <chrono>

#include <memory>

class QDBusServiceWatcher;

namespace vantorel {

// Whether the desktop shows tray items now: a StatusNotifier host behind the watcher on the
// session bus (KDE, XFCE, GNOME with an AppIndicator extension) or an XEmbed tray on the X
// server. GNOME as it comes has neither; a watcher alone, whose panel is gone, is no tray. Qt
// settles which kind of tray it talks to at its first tray call and never looks again, so the
// app makes no tray call until this says a host is there, and from then on only that kind counts.
class TrayHost final : public QObject {
    Q_OBJECT

  public:
    enum class Kind { none, statusNotifier, xembed };

    // `recheckInterval`: how often the XEmbed tray is looked for again (the bus reports its
    // names and hosts itself).
    explicit TrayHost(std::chrono::milliseconds recheckInterval = std::chrono::seconds(5),
                      QObject* parent = nullptr);
    ~TrayHost() override;

    bool isPresent() const { return present_; }
    // The kind of tray the icon is shown in now; none when there is no tray to show it.
    Kind presentKind() const;

    // The app makes its first tray call now: Qt talks to a StatusNotifier host when one is
    // there, else to the XEmbed tray, for the rest of the run.
    void settle();

    static constexpr const char* watcherName = "org.kde.StatusNotifierWatcher";

  signals:
    void presenceChanged(bool present);

  private slots:
    void askWhetherAHostIsRegistered();
    void takeHostAnswer(const QDBusMessage& reply);
    void takeHostError(const QDBusError& error);

  private:
    void update();
    static bool statusNotifierHostRegistered();
    static bool xembedTrayRuns();

    bool statusNotifierHost_ = false;
    bool xembedTray_ = false;
    bool present_ = false;
    Kind settled_ = Kind::none;
    bool unusableTold_ = false;
    std::unique_ptr<QDBusServiceWatcher> watcher_;
    QTimer timer_;
};

} // namespace vantorel
