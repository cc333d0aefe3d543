#include "app/ui/approval/ApprovalWindowController.h"

#include "app/devices/PendingApproval.h"
#include "app/ui/approval/ApprovalTexts.h"
#include "app/ui/kit/ScreenCaptureExclusion.h"
#include "app/ui/system/WindowAccessibility.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QLineEdit>
#include <QScreen>
#include <QVBoxLayout>

#include <utility>

namespace vantorel {

// Tells its owner when the user closes it; the owner unhooks it before closing it itself.
class ApprovalWindowController::Window final : public QWidget {
  public:
    Window()
        : QWidget(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                               Qt::WindowCloseButtonHint | Qt::WindowStaysOnTopHint) {}

    std::function<void()> onUserClose;

  protected:
    void closeEvent(QCloseEvent* event) override {
        event->accept();
        if (std::function<void()> closed = std::exchange(onUserClose, {})) {
            closed();
        }
    }
};

void ApprovalWindowController::LaterDelete::operator()(QWidget* widget) const {
    // The window may be closing from inside its own event handler.
    widget->hide();
    widget->deleteLater();
}

std::function<double()> ApprovalWindowController::defaultClock() {
    return &ApprovalCenter::systemNow;
}

ApprovalWindowController::ApprovalWindowController(std::function<double()> now) : now_(std::move(now)) {}

ApprovalWindowController::~ApprovalWindowController() {
    if (window_) {
        window_->onUserClose = {};
        std::unique_ptr<Window> gone(window_.release());
    }
}

QWidget* ApprovalWindowController::window() const {
    return window_.get();
}

bool ApprovalWindowController::isWindowVisible() const {
    return window_ && window_->isVisible();
}

void ApprovalWindowController::buildWindow() {
    window_.reset(new Window);
    window_->setWindowTitle(QApplication::translate("ApprovalWindow", "Allow iPhone"));
    WindowAccessibility::readAsDialog(*window_);
    // A background app must not quit because its approval window closed.
    window_->setAttribute(Qt::WA_QuitOnClose, false);
    auto* layout = new QVBoxLayout(window_.get());
    layout->setContentsMargins(0, 0, 0, 0);
    LiveWindowSharing().setSharingType(*window_, WindowSharingType::none);
    window_->onUserClose = [this] { userClosed(); };
}

void ApprovalWindowController::show(std::shared_ptr<PendingApproval> approval, ApprovalCenter& center) {
    center_ = &center;
    approval_ = std::move(approval);
    if (!window_) {
        buildWindow();
    }
    // A fresh view per request, so nothing typed for one shows in the next. The old one may be
    // the very view whose answer brought the next request up: it goes once its handler returns.
    if (view_) {
        window_->layout()->removeWidget(view_);
        view_->hide();
        view_->deleteLater();
    }
    view_ = new ApprovalView(approval_, now_, window_.get());
    window_->layout()->addWidget(view_);
    // The title names no phone: a reader hears the question, and of whom, as the window opens.
    window_->setAccessibleName(approvalTitle(approval_->request()));
    window_->setAccessibleDescription(approvalDescription(*approval_));

    const int height = view_->heightForWidth(ApprovalView::fixedWidth);
    const QSize size(ApprovalView::fixedWidth, height > 0 ? height : view_->sizeHint().height());
    window_->setFixedSize(size);
    if (const QScreen* screen = window_->screen() ? window_->screen() : QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        window_->move(area.center() - QPoint(size.width() / 2, size.height() / 2));
    }
    window_->show();
    window_->raise();
    window_->activateWindow();
    view_->codeField()->setFocus(Qt::OtherFocusReason);
}

void ApprovalWindowController::close() {
    approval_.reset();
    if (window_) {
        window_->onUserClose = {};
        window_->close();
        window_.reset();
        view_ = nullptr;
    }
}

void ApprovalWindowController::userClosed() {
    std::shared_ptr<PendingApproval> approval = std::exchange(approval_, {});
    window_.reset();
    view_ = nullptr;
    if (approval && center_) {
        approval->resolve(false);
    }
}

bool ApprovalWindowController::isApplicationActive() const {
    return QGuiApplication::applicationState() == Qt::ApplicationActive;
}

void ApprovalWindowController::activateApplication() {
    if (window_) {
        window_->raise();
        window_->activateWindow();
    }
}

void ApprovalWindowController::requestUserAttention() {
    if (window_) {
        QApplication::alert(window_.get(), 0); // until the user comes to the window
    }
}

} // namespace vantorel
