/*
 * Shows the welcome steps as a column of rows, each with a round marker and a title. The
 * constructor builds the widgets once and files them by the step's numeric value; render() then
 * asks railRow() what each row should show and hands the answer to the marker, the title and the
 * accessible row. Nothing here decides which step is current or done, so the owner must call
 * render() again whenever the facts change.
 */
#include "app/ui/welcome/StepRail.h"

#include "app/ui/kit/AppAssets.h"
#include "app/ui/kit/KitColors.h"
#include "app/ui/kit/PlainText.h"
#include "app/ui/kit/SymbolIcons.h"
#include "app/ui/kit/TextStyle.h"
#include "app/ui/welcome/WelcomeAccessibility.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace vantorel {
namespace {

// Draws one disc of the rail. It keeps a copy of its row, so it can repaint without asking the
// rail.
class StepMarker final : public QWidget {
  public:
    explicit StepMarker(QWidget* parent) : QWidget(parent) { setFixedSize(24, 24); }

    void setRow(const RailRow& row) {
        row_ = row;
        update();
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QPalette& colours = palette();
        QColor disc = colours.color(QPalette::Highlight);
        // The current step keeps the solid accent; the others get a faint grey, which the card
        // shows through.
        if (!row_.current) {
            disc = secondaryText(colours);
            disc.setAlphaF(0.15);
        }
        painter.setPen(Qt::NoPen);
        painter.setBrush(disc);
        painter.drawEllipse(QRectF(rect()));
        // The rail is a card on the window; the number and the checkmark sit on the faint disc.
        const QColor under =
            composited(disc, composited(cardFill(colours), colours.color(QPalette::Window)));
        // The checkmark takes the place of the number, hence the early return. With a side of 12
        // in a disc of 24 it starts at (24 - 12) / 2 = 6.
        if (row_.showsCheckmark) {
            const QSize side(12, 12);
            const QColor check = contrasting(tintColor(Tint::accent, colours), under, graphicContrast);
            painter.drawPixmap(QPoint(6, 6), SymbolIcons::tinted(QStringLiteral("checkmark"), side, check,
                                                                 devicePixelRatioF()));
            return;
        }
        QFont font = textStyleFont(TextStyle::callout);
        font.setBold(true);
        painter.setFont(font);
        // On the solid accent the matching foreground is used; on the faint disc the grey is
        // adjusted against the composited colour to stay readable.
        painter.setPen(row_.current ? AppAssets::accentForeground(colours)
                                    : contrasting(secondaryText(colours), under));
        painter.drawText(rect(), Qt::AlignCenter, row_.numberText);
    }

  private:
    RailRow row_;
};

} // namespace

StepRail::StepRail(QWidget* parent) : QWidget(parent) {
    setFixedWidth(220);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 22, 0, 22);
    column->setSpacing(6);
    for (WelcomeStep step : allWelcomeSteps) {
        // The step's value is the index into all the arrays, so the values must run from 0 to 3. A
        // fifth step would need larger arrays as well.
        const auto index = static_cast<std::size_t>(step);
        auto* rowWidget = new QWidget(this);
        auto* line = new QHBoxLayout(rowWidget);
        line->setContentsMargins(20, 7, 20, 7);
        line->setSpacing(10);
        auto* marker = new StepMarker(rowWidget);
        auto* title = new QLabel(rowWidget);
        title->setTextFormat(Qt::PlainText);
        line->addWidget(marker, 0, Qt::AlignVCenter);
        line->addWidget(title, 1, Qt::AlignVCenter);
        column->addWidget(rowWidget);
        rowWidgets_[index] = rowWidget;
        markers_[index] = marker;
        titles_[index] = title;
    }
    column->addStretch(1);
    // Fills the rows from default facts, so that row() and the titles have content before the
    // owner's first render().
    render(WelcomeFacts{});
}

void StepRail::render(const WelcomeFacts& facts) {
    for (WelcomeStep step : allWelcomeSteps) {
        const auto index = static_cast<std::size_t>(step);
        const RailRow row = railRow(step, facts);
        rows_[index] = row;
        // The cast holds because the constructor puts nothing but StepMarker objects into
        // markers_.
        static_cast<StepMarker*>(markers_[index])->setRow(row);
        QLabel& title = *titles_[index];
        QFont font = textStyleFont(TextStyle::body);
        font.setWeight(row.current ? QFont::DemiBold : QFont::Normal);
        title.setFont(font);
        title.setText(row.title);
        setForeground(title, row.current ? palette().color(QPalette::WindowText) : secondaryText(palette()));
        // Name, selection and value go to the row widget, which is read as one element; they are
        // set again at each render to stay in step with what is drawn.
        setAccessibleRow(*rowWidgets_[index], row.title, row.current, row.accessibleValue);
    }
}

void StepRail::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), cardFill(palette()));
}

} // namespace vantorel
