/*
 * Holds the shared button and symbol builders for the main window and its pages. Widgets created
 * here belong to the parent passed in.
 */
#include "app/ui/main/MainStyle.h"

#include "app/ui/kit/AccentFill.h"
#include "app/ui/kit/KitColors.h"
#include "app/ui/kit/PlainText.h"
#include "app/ui/kit/SymbolIcons.h"

#include <QCoreApplication>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>

namespace vantorel {

void makeProminent(QPushButton& button) {
    AccentFill::apply(button, AccentFill::Kind::button);
    // In a dialog, an auto-default button would take over the Enter key on gaining focus.
    button.setAutoDefault(false);
}

QLabel* symbolLabel(const QString& symbol, const QColor& colour, int side, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setAlignment(Qt::AlignCenter);
    // Drawn once with the palette and pixel ratio of this moment; a later change of either does
    // not redraw it.
    label->setPixmap(SymbolIcons::tinted(symbol, QSize(side, side), symbolTint(colour, label->palette()),
                                         label->devicePixelRatioF()));
    label->setAccessibleName(symbol);
    label->setProperty("symbol", symbol);
    return label;
}

QToolButton* pairToolButton(QWidget* parent) {
    auto* button = new QToolButton(parent);
    // A free function has no tr() of its own, so the context is named by hand.
    const QString title = QCoreApplication::translate("MainWindow", "Pair iPhone…");
    button->setText(title);
    setPlainToolTip(*button, title);
    button->setIcon(SymbolIcons::icon(QStringLiteral("plus")));
    button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    button->setAutoRaise(true);
    return button;
}

} // namespace vantorel
