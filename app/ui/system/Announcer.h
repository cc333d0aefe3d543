#pragma once

#include <QString>
#include <QWidget>

namespace vantorel {

// Speaks a short text through a screen reader without moving the focus: a line that changes in
// place ("Wrong code — 2 tries left", "Copied") is otherwise never read. Qt 6.4 passes no
// announcement to the desktop's bus, but a reader speaks a notification by its name when it
// comes on screen; this is one, of no size, shown anew for each text. It stays quiet while its
// parent is hidden, and a parent shown again does not repeat an old text.
class Announcer final : public QWidget {
    Q_OBJECT

  public:
    explicit Announcer(QWidget* parent);

    void say(const QString& text);
    // The last text said; empty before the first.
    QString text() const { return text_; }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    QString text_;
};

} // namespace vantorel
