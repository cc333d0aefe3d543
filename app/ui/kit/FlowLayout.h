#pragma once

#include <QLayout>
#include <QList>
#include <QPointF>
#include <QRectF>
#include <QSizeF>

#include <optional>
#include <vector>

namespace vantorel {

// Children left to right, a new row when the next one would not fit, like words in a
// paragraph; each child keeps its ideal size and is centred vertically in its row.
struct FlowRow {
    std::vector<int> indices;
    double width = 0;
    double height = 0;

    bool operator==(const FlowRow&) const = default;
};

// A child wider than `maxWidth` still gets a row of its own, so every child is placed.
std::vector<FlowRow> flowRows(const std::vector<QSizeF>& sizes, double maxWidth, double spacing);
// The container's size: the proposed width when there is one, else the widest row's.
QSizeF flowSize(const std::vector<FlowRow>& rows, std::optional<double> proposedWidth, double lineSpacing);
// Each child's top-left corner inside `bounds`.
std::vector<QPointF> flowPositions(const std::vector<QSizeF>& sizes, const QRectF& bounds, double spacing,
                                   double lineSpacing);

class FlowLayout final : public QLayout {
    Q_OBJECT

  public:
    explicit FlowLayout(int spacing, int lineSpacing, QWidget* parent = nullptr);
    ~FlowLayout() override;

    int lineSpacing() const { return lineSpacing_; }

    void addItem(QLayoutItem* item) override;
    int count() const override;
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;

    Qt::Orientations expandingDirections() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;
    QSize minimumSize() const override;
    QSize sizeHint() const override;
    void setGeometry(const QRect& rect) override;

  private:
    // The shown children and their ideal sizes; hidden ones take no room, not even spacing.
    std::vector<QLayoutItem*> shownItems() const;
    static std::vector<QSizeF> idealSizes(const std::vector<QLayoutItem*>& items);

    QList<QLayoutItem*> items_;
    int lineSpacing_;
};

} // namespace vantorel
