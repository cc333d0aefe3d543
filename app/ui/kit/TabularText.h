#pragma once

#include <QFont>
#include <QLabel>
#include <QRectF>
#include <QString>

class QPainter;

namespace vantorel {

// Text whose digits all take the width of the widest one, so a countdown or a counter does not
// shift as it changes, with any font (not every face has equal-width digits, and Qt cannot ask
// a face for its tabular figures).
qreal tabularWidth(const QFont& font, const QString& text);
// Draws `text` in `area` with the painter's pen, aligned horizontally and vertically.
void drawTabularText(QPainter& painter, const QRectF& area, Qt::Alignment alignment, const QFont& font,
                     const QString& text);

// A one-line plain-text label drawn that way.
class TabularLabel final : public QLabel {
    Q_OBJECT

  public:
    explicit TabularLabel(QWidget* parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

  protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace vantorel
