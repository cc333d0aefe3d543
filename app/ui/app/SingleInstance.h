#pragma once

#include <QObject>
#include <QString>
#include <QVariantMap>

namespace vantorel {

// One receiver per user session: two would fight over the port, the ledger and state.json.
// The first instance owns the app's name on the session bus (the bus gives the name to one
// owner only and frees it when the process dies, so a crash leaves nothing stale); a later one
// asks it to show its window through the desktop's standard application interface.
class SingleInstance final : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Application")

  public:
    enum class Claim { first, another, noBus };

    static constexpr const char* busName = "dev.uzuvazi.vidurido.mac";
    static constexpr const char* objectPath = "/dev/uzuvazi/vidurido/mac";

    explicit SingleInstance(QObject* parent = nullptr);
    ~SingleInstance() override;

    // Takes the name, or finds that another instance holds it.
    Claim claim();
    // Asks the instance that holds the name to show itself; false when it did not answer.
    static bool activateOther();

  public slots:
    Q_SCRIPTABLE void Activate(const QVariantMap& platformData);

  signals:
    void activateRequested();

  private:
    bool registered_ = false;
};

} // namespace vantorel
