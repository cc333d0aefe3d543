#pragma once

#include <QWidget>

namespace vantorel {

// A small dot: green while the phone is connected, faint otherwise. The row next to it says
// the same in words.
class ConnectionDot final : public QWidget {
    Q_OBJECT

  public:
    explicit ConnectionDot(bool isConnected = false, QWidget* parent = nullptr);

    bool isConnected() const { return connected_; }
    void setConnected(bool isConnected);
    QColor fillColour() const;

    QSize sizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    bool connected_;
};

} // namespace vantorel
