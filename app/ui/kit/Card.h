#pragma once

#include <QFrame>

class QVBoxLayout;

namespace vantorel {

// A section's content on a faint rounded panel, as wide as its place allows.
class Card : public QFrame {
    Q_OBJECT

  public:
    static constexpr double cornerRadius = 12.0;

    explicit Card(int padding = 16, QWidget* parent = nullptr);

    // Where the content goes; its margins are the card's padding.
    QVBoxLayout* contentLayout() const { return content_; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QVBoxLayout* content_;
};

} // namespace vantorel
