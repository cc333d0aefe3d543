/*
 * Builds a static page from top to bottom: header, illustration and a note with an icon. It all
 * happens once in the constructor; the page listens to no signals and keeps only the header for
 * later use.
 */
#include "app/ui/welcome/LocalNetworkStep.h"

#include "app/ui/kit/KitColors.h"
#include "app/ui/kit/TextStyle.h"
#include "app/ui/kit/TintedIconLabel.h"
#include "app/ui/welcome/DirectConnectionIllustration.h"
#include "app/ui/welcome/StepHeader.h"

#include <QLabel>
#include <QVBoxLayout>

namespace vantorel {

LocalNetworkStep::LocalNetworkStep(QWidget* parent) : QWidget(parent) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(20);
    header_ = new StepHeader(WelcomeStep::localNetwork, tr("Let your iPhone find this computer"),
                             tr("Vantorel receives scans directly over your local network."), true, this);
    column->addWidget(header_);
    // The illustration has a fixed size, so without the alignment a wider page would centre it.
    column->addWidget(new DirectConnectionIllustration(this), 0, Qt::AlignLeft);
    const QColor secondary = secondaryText(palette());
    auto* note =
        new TintedIconLabel(tr("End-to-end encrypted, with no server, account or internet connection."),
                            QStringLiteral("lock.fill"), secondary, textStyleFont(TextStyle::body), this);
    setForeground(*note->titleLabel(), secondary);
    column->addWidget(note);
    // Takes up the spare height, which keeps the content together at the top.
    column->addStretch(1);
}

} // namespace vantorel
