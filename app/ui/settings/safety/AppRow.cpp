/*
 * Lays out one app of a list, in a form fixed at construction by whether the app has a url. The
 * installed form sets name_, the other sets status_, and applyColours tells them apart by name_
 * being null. Selection changes only the colours, which are worked out again when the emphasis
 * really changes.
 */
#include "app/ui/settings/safety/AppRow.h"

#include "app/ui/kit/KitColors.h"
#include "app/ui/kit/SymbolIcons.h"
#include "app/ui/kit/TextStyle.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>

namespace vantorel {

// One line of plain text cut in the middle when it does not fit, so both ends of an id stay.
class ElidedLabel final : public QLabel {
  public:
    explicit ElidedLabel(const QString& text) : QLabel(text) {
        // Keeps an id that looks like markup from being rendered as such.
        setTextFormat(Qt::PlainText);
        // With the width hint ignored and a minimum width of 0, the label takes what space is left
        // and can shrink to nothing, so a long id never widens the row.
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    }

    QSize minimumSizeHint() const override { return {0, QLabel::minimumSizeHint().height()}; }

  protected:
    // Only the drawn text is cut, to the current width at each paint; text() keeps the full id.
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setPen(palette().color(QPalette::WindowText));
        painter.setFont(font());
        const QString shown = fontMetrics().elidedText(text(), Qt::ElideMiddle, contentsRect().width());
        painter.drawText(contentsRect(), Qt::AlignLeft | Qt::AlignVCenter, shown);
    }
};

namespace {

constexpr int iconSide = 20;
const char* const placeholderSymbol = "app.dashed";

} // namespace

// identifier_ is built from app_, as `app` has been moved from by then. This works because app_ is
// declared before it.
AppRow::AppRow(InstalledApp app, QWidget* parent)
    : QWidget(parent), app_(std::move(app)), icon_(new QLabel),
      identifier_(new ElidedLabel(QString::fromStdString(app_.bundleIdentifier))) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(4, 3, 4, 3);
    row->setSpacing(8);
    icon_->setFixedSize(iconSide, iconSide);
    icon_->setAlignment(Qt::AlignCenter);
    row->addWidget(icon_);

    if (app_.url) {
        // An installed app's icon doesn't depend on the selection, so it is set once here; the
        // placeholder is tinted and therefore set in applyColours.
        icon_->setPixmap(app_.icon().pixmap(QSize(iconSide, iconSide), devicePixelRatioF()));
        name_ = new QLabel;
        name_->setTextFormat(Qt::PlainText);
        name_->setText(app_.displayName());
        row->addWidget(name_);
        identifier_->setFont(textStyleFont(TextStyle::caption));
        row->addWidget(identifier_, 1);
    } else {
        // The stretch gives the id all spare width, which puts the status at the right edge.
        row->addWidget(identifier_, 1);
        row->addSpacing(8);
        status_ = new QLabel(tr("Not installed"));
        status_->setTextFormat(Qt::PlainText);
        status_->setFont(textStyleFont(TextStyle::caption));
        row->addWidget(status_);
    }
    applyColours();
}

void AppRow::setEmphasized(bool emphasized) {
    if (emphasized != emphasized_) {
        emphasized_ = emphasized;
        applyColours();
    }
}

QString AppRow::summary() const {
    const QString id = QString::fromStdString(app_.bundleIdentifier);
    return app_.url ? app_.displayName() + QStringLiteral(", ") + id
                    : id + QStringLiteral(", ") + tr("Not installed");
}

// Starts from the row's palette each time, not from the labels' present colours, so deselecting a
// row gives back the colours it had before.
void AppRow::applyColours() {
    const QPalette& base = palette();
    const QColor inherited = base.color(QPalette::Text);
    if (name_) {
        setForeground(*name_, selectionForeground(base, emphasized_, inherited));
        setForeground(*identifier_, selectionForeground(base, emphasized_, tertiaryText(base)));
    } else {
        const QColor faint = selectionForeground(base, emphasized_, tertiaryText(base));
        icon_->setPixmap(SymbolIcons::tinted(QString::fromLatin1(placeholderSymbol), QSize(15, 15), faint,
                                             devicePixelRatioF()));
        setForeground(*identifier_, selectionForeground(base, emphasized_, secondaryText(base)));
        setForeground(*status_, faint);
    }
}

} // namespace vantorel
