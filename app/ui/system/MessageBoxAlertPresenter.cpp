#include "app/ui/system/MessageBoxAlertPresenter.h"

#include "app/ui/kit/AppAssets.h"
#include "app/ui/kit/KitColors.h"
#include "app/ui/kit/SymbolIcons.h"
#include "app/ui/system/DesktopNotifications.h"

#include <QAbstractButton>
#include <QApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QStyle>
#include <QTextBoundaryFinder>

#include <algorithm>

namespace vantorel {
namespace {

constexpr const char* indexProperty = "vantorelAlertButton";

// Drawn from vectors at the screen's pixel ratio: the style's bitmaps came out blown up at 2x.
QPixmap iconFor(AlertStyle style, const QWidget& box) {
    const int side = box.style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, &box);
    const qreal ratio = qApp->devicePixelRatio();
    switch (style) {
    case AlertStyle::warning:
        return SymbolIcons::tinted(QStringLiteral("exclamationmark.triangle"), QSize(side, side),
                                   warningOrange(), ratio);
    case AlertStyle::critical:
        return SymbolIcons::tinted(QStringLiteral("exclamationmark.octagon.fill"), QSize(side, side),
                                   errorRed(), ratio);
    case AlertStyle::standard:
        break;
    }
    return AppAssets::applicationIcon().pixmap(QSize(side, side), ratio);
}

constexpr QChar wordJoiner(0x2060);
constexpr QChar zeroWidthSpace(0x200B);

// The widest a QMessageBox makes itself on `screen`: it fixes its width there, and a label that
// asks for more runs past its right edge.
int widestBox(const QScreen& screen) {
    const int width = screen.availableGeometry().width();
    return width <= 1024 ? width : std::min(width - 480, 1000);
}

// `whole` with `mark` at each boundary of `type` inside it.
QString marked(QStringView whole, QTextBoundaryFinder::BoundaryType type, QChar mark) {
    QString kept;
    QTextBoundaryFinder boundaries(type, whole.data(), static_cast<int>(whole.size()));
    qsizetype last = 0;
    while (boundaries.toNextBoundary() > 0 && boundaries.position() < whole.size()) {
        kept += whole.mid(last, boundaries.position() - last);
        kept += mark;
        last = boundaries.position();
    }
    kept += whole.mid(last);
    return kept;
}

// `whole` with a word joiner wherever a line could break within it, so it stays on one line.
QString unbroken(QStringView whole) {
    return marked(whole, QTextBoundaryFinder::Line, wordJoiner);
}

// `whole` that may break only after a slash; a folder name wider than `widest` anywhere.
QString brokenAtSlashes(const QString& whole, const QFontMetrics& metrics, int widest) {
    QString kept;
    const QStringList names = whole.split(QLatin1Char('/'));
    for (qsizetype index = 0; index < names.size(); ++index) {
        const QString& name = names[index];
        if (metrics.horizontalAdvance(name) <= widest) {
            kept += unbroken(name);
        } else {
            kept += marked(name, QTextBoundaryFinder::Grapheme, zeroWidthSpace);
        }
        if (index + 1 < names.size()) {
            kept += QLatin1Char('/');
            // Not after the root or "~/": the line would end in a lone slash.
            if (index > 0 && (index + 2 < names.size() || !names.back().isEmpty())) {
                kept += zeroWidthSpace;
            }
        }
    }
    return kept;
}

struct KeptPaths {
    int widest = 0;      // the widest path kept on one line
    bool broken = false; // a path had to break
};

// Qt would break a path after any of its slashes, even one that fits on a line: such a path
// stays whole. One wider than `widest` breaks after its slashes, never in a folder's name
// unless that alone is wider.
KeptPaths keepPathsTogether(QString& text, const QFontMetrics& metrics, int widest) {
    static const QRegularExpression path(QStringLiteral("(?<=^|\\s)~?/\\S+"));
    QString kept;
    qsizetype from = 0;
    KeptPaths paths;
    for (auto matches = path.globalMatch(text); matches.hasNext();) {
        const QRegularExpressionMatch match = matches.next();
        const QString whole = match.captured();
        kept += QStringView(text).mid(from, match.capturedStart() - from);
        from = match.capturedEnd();
        const int advance = metrics.horizontalAdvance(whole);
        if (advance > widest) {
            kept += brokenAtSlashes(whole, metrics, widest);
            paths.broken = true;
        } else {
            kept += unbroken(whole);
            paths.widest = std::max(paths.widest, advance);
        }
    }
    kept += QStringView(text).mid(from);
    text = kept;
    return paths;
}

// QMessageBox sizes itself by the short message and wraps the long text into a narrow,
// tall column: the box is as wide as the text needs, up to a comfortable line, and wider
// where a path needs it, never wider than the box can be.
void fitWidthToText(QMessageBox& box, QLabel& informative, const QString& text) {
    const QFontMetrics metrics(informative.font());
    // The icon and the margins beside the text.
    constexpr int probe = 4000;
    informative.setMinimumWidth(probe);
    const int beside = box.layout()->totalMinimumSize().width() - probe;
    const QScreen* screen = box.screen();
    const int widest = screen == nullptr ? QWIDGETSIZE_MAX : widestBox(*screen) - beside;
    QString kept = text;
    const KeptPaths paths = keepPathsTogether(kept, metrics, widest);
    box.setInformativeText(kept);
    const int line = metrics.averageCharWidth() * 64;
    const int wanted =
        paths.broken ? widest : std::max(paths.widest, std::min(line, metrics.horizontalAdvance(text) + 1));
    informative.setMinimumWidth(std::min(wanted, widest));
    box.setMinimumWidth(0);
}

} // namespace

MessageBoxAlertPresenter::MessageBoxAlertPresenter(QWidget* parent,
                                                   std::shared_ptr<DesktopNotifications> notifications)
    : parent_(parent), notifications_(std::move(notifications)),
      self_(std::make_shared<MessageBoxAlertPresenter*>(this)) {}

MessageBoxAlertPresenter::~MessageBoxAlertPresenter() {
    *self_ = nullptr;
}

std::shared_ptr<DesktopNotifications> MessageBoxAlertPresenter::defaultNotifications() {
    return std::make_shared<DesktopNotifications>();
}

std::unique_ptr<QMessageBox> MessageBoxAlertPresenter::makeMessageBox(const Alert& alert, QWidget* parent) {
    auto box = std::make_unique<QMessageBox>(parent);
    box->setWindowTitle(QStringLiteral("Vantorel"));
    box->setIconPixmap(iconFor(alert.style, *box));
    box->setTextFormat(Qt::PlainText);
    box->setText(alert.message);
    box->setInformativeText(alert.informativeText);
    // QMessageBox guesses the informative text's format on its own.
    if (auto* informative = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"))) {
        informative->setTextFormat(Qt::PlainText);
        fitWidthToText(*box, *informative, alert.informativeText);
    }
    for (qsizetype index = 0; index < alert.buttons.size(); ++index) {
        const bool cancels = alert.cancelButton == static_cast<std::size_t>(index);
        // Only the cancel button may take the reject role: Qt would let Escape or the window's
        // close button answer any lone rejecting button, even Quit.
        const QMessageBox::ButtonRole role = index == 0 ? QMessageBox::AcceptRole
                                             : cancels  ? QMessageBox::RejectRole
                                                        : QMessageBox::ActionRole;
        QPushButton* button = box->addButton(alert.buttons[index], role);
        button->setProperty(indexProperty, QVariant::fromValue(index));
        if (index == 0) {
            box->setDefaultButton(button);
        }
        if (cancels) {
            box->setEscapeButton(button);
        }
    }
    return box;
}

std::size_t MessageBoxAlertPresenter::present(const Alert& alert) {
    const std::unique_ptr<QMessageBox> box = makeMessageBox(alert, parent_);
    if (alert.activatesApp) {
        box->show();
        box->raise();
        box->activateWindow();
    }
    box->exec();
    const std::size_t last = alert.buttons.isEmpty() ? 0 : static_cast<std::size_t>(alert.buttons.size() - 1);
    const QAbstractButton* clicked = box->clickedButton();
    if (clicked == nullptr || !clicked->property(indexProperty).isValid()) {
        return alert.cancelButton.value_or(last);
    }
    return static_cast<std::size_t>(clicked->property(indexProperty).toLongLong());
}

void MessageBoxAlertPresenter::notify(const Alert& alert, std::optional<NoticeAction> action) {
    if (!notifications_) {
        showNoticeBox(alert, std::move(action));
        return;
    }
    notifications_->send(alert, action, [self = self_, alert, action] {
        if (*self != nullptr) {
            (*self)->showNoticeBox(alert, action);
        }
    });
}

std::unique_ptr<QMessageBox>
MessageBoxAlertPresenter::makeNoticeBox(const Alert& alert, const std::optional<NoticeAction>& action,
                                        QWidget* parent) {
    Alert shown = alert;
    if (action) {
        shown.buttons.append(action->label);
    }
    std::unique_ptr<QMessageBox> box = makeMessageBox(shown, parent);
    box->setWindowModality(Qt::NonModal);
    // The app the user types into keeps the keyboard; scans typed meanwhile still land there.
    box->setAttribute(Qt::WA_ShowWithoutActivating);
    return box;
}

void MessageBoxAlertPresenter::showNoticeBox(const Alert& alert, std::optional<NoticeAction> action) {
    std::unique_ptr<QMessageBox> box = makeNoticeBox(alert, action, parent_);
    QMessageBox* shown = box.get();
    QObject::connect(shown, &QMessageBox::finished, shown, [this, shown, action] {
        const QAbstractButton* clicked = shown->clickedButton();
        if (action && clicked != nullptr && clicked->text() == action->label && action->run) {
            action->run();
        }
        const auto found = std::find_if(noticeBoxes_.begin(), noticeBoxes_.end(),
                                        [shown](const auto& box) { return box.get() == shown; });
        if (found != noticeBoxes_.end()) {
            // Still inside its own signal.
            found->release()->deleteLater();
            noticeBoxes_.erase(found);
        }
    });
    shown->show();
    noticeBoxes_.push_back(std::move(box));
}

std::vector<QMessageBox*> MessageBoxAlertPresenter::noticeBoxes() const {
    std::vector<QMessageBox*> boxes;
    for (const auto& box : noticeBoxes_) {
        boxes.push_back(box.get());
    }
    return boxes;
}

} // namespace vantorel
