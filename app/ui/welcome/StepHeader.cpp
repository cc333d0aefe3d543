/*
 * Builds the top of a page as one column: an optional symbol tile, then the title, then the
 * message. The labels themselves hold the texts, so title() and message() read back what is on
 * screen, and WelcomeFlow speaks those when a page opens. Only the message can be replaced after
 * construction. The tile works out its colours at each paint from the current palette.
 */
#include "app/ui/welcome/StepHeader.h"

#include "app/ui/kit/KitColors.h"
#include "app/ui/kit/PlainText.h"
#include "app/ui/kit/SymbolIcons.h"
#include "app/ui/kit/TextStyle.h"
#include "app/ui/welcome/WelcomeAccessibility.h"
#include "app/ui/welcome/WelcomePresenter.h"

#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace vantorel {
namespace {

// The step's symbol in the accent colour on a faint accent tile.
class SymbolTile final : public QWidget {
  public:
    SymbolTile(QString symbol, QWidget* parent) : QWidget(parent), symbol_(std::move(symbol)) {
        setFixedSize(56, 56);
        markDecorative(*this);
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QColor fill = palette().color(QPalette::Highlight);
        // The same translucent fill is composited over the window colour below, so a change of
        // this alpha also changes the background that the symbol's contrast is measured against.
        fill.setAlphaF(0.14);
        QPainterPath tile;
        tile.addRoundedRect(QRectF(rect()), 14, 14);
        painter.fillPath(tile, fill);
        const QSize side(30, 30);
        // The symbol sits on the faint accent tile, on the window.
        const QColor tint = contrasting(tintColor(Tint::accent, palette()),
                                        composited(fill, palette().color(QPalette::Window)), graphicContrast);
        // The pixel ratio is passed along so that the glyph is drawn for the screen the tile is
        // on. It is centred by the logical size: (56 - 30) / 2 = 13 from each edge.
        const QPixmap glyph = SymbolIcons::tinted(symbol_, side, tint, devicePixelRatioF());
        painter.drawPixmap(QPoint((width() - side.width()) / 2, (height() - side.height()) / 2), glyph);
    }

  private:
    QString symbol_;
};

} // namespace

StepHeader::StepHeader(WelcomeStep step, const QString& title, const QString& message, bool showsSymbol,
                       QWidget* parent)
    : QWidget(parent), title_(new QLabel(this)), message_(new QLabel(this)) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    if (showsSymbol) {
        // Without a symbol tile_ stays null and the title becomes the first item of the column.
        tile_ = new SymbolTile(welcomeStepSymbol(step), this);
        column->addWidget(tile_, 0, Qt::AlignLeft);
        // Comes on top of the column's own spacing, to set the symbol further from the title than
        // the title is from the message.
        column->addSpacing(6);
    }
    QFont titleFont = textStyleFont(TextStyle::title);
    titleFont.setWeight(QFont::DemiBold);
    title_->setFont(titleFont);
    setPlainText(*title_, title);
    title_->setAccessibleName(title);
    title_->setWordWrap(true);
    column->addWidget(title_);

    message_->setFont(textStyleFont(TextStyle::title3));
    // The colour is taken from the palette as it is now; setMessage() changes the text and leaves
    // the colour alone.
    setForeground(*message_, secondaryText(message_->palette()));
    setPlainText(*message_, message);
    message_->setWordWrap(true);
    column->addWidget(message_);
}

QString StepHeader::title() const {
    return title_->text();
}

QString StepHeader::message() const {
    return message_->text();
}

void StepHeader::setMessage(const QString& message) {
    setPlainText(*message_, message);
}

} // namespace vantorel
