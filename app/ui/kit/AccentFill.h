#pragma once

#include <QColor>
#include <QObject>

class QAbstractButton;

namespace vantorel {

// The accent-filled look: a window's main action, or the selected segment of a segmented
// picker. Drawn by us rather than by the style, whose gradients lighten the fill until the
// text no longer reads; follows the palette when the desktop changes it.
class AccentFill final : public QObject {
    Q_OBJECT

  public:
    enum class Kind { button, segment };

    static void apply(QAbstractButton& button, Kind kind);
    static bool isApplied(const QAbstractButton& button);

    // The fill and text colours the button is drawn with in its current state.
    static QColor fill(const QAbstractButton& button);
    static QColor text(const QAbstractButton& button);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    AccentFill(QAbstractButton& button, Kind kind);
    void restyle();

    QAbstractButton& button_;
    Kind kind_;
};

} // namespace vantorel
