#pragma once

#include <QAbstractButton>

namespace vantorel {

// A button drawn as a link in the accent colour: no bezel, the whole label takes clicks.
class AccentLinkButton final : public QAbstractButton {
    Q_OBJECT

  public:
    explicit AccentLinkButton(const QString& text, QWidget* parent = nullptr);

    // Accent when enabled, faded secondary when not.
    QColor labelColour() const;
    // Dimmed while pressed.
    double labelOpacity() const { return isDown() ? 0.6 : 1.0; }

    QSize sizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace vantorel
