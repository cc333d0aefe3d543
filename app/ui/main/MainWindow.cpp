/*
 * Hosts either the welcome flow or the main content in a stack, and presents the pairing sheet
 * over the latter. The controller holds the state: its signals lead to showRoot(), showPage() and
 * presentSheetIfAsked(), which bring the widgets into line with it. Main content is built on first
 * need and then kept, while the page inside it is made anew on each switch. Closing the sheet
 * reports back to the controller, with closingSheet_ guarding against the signals that follow.
 */
#include "app/ui/main/MainWindow.h"

#include "app/controller/ReceiverController.h"
#include "app/ui/kit/PlainText.h"
#include "app/ui/kit/TextStyle.h"
#include "app/ui/log/LogView.h"
#include "app/ui/log/TextClipboard.h"
#include "app/ui/main/DevicesView.h"
#include "app/ui/main/MainSidebar.h"
#include "app/ui/main/MainStyle.h"
#include "app/ui/main/OverviewView.h"
#include "app/ui/main/TaskbarPresence.h"
#include "app/ui/pairing/PairingSheet.h"

#include <QCloseEvent>
#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QShowEvent>
#include <QSplitter>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace vantorel {
MainWindow::MainWindow(ReceiverController& controller, MainWindowServices services, QWidget* parent)
    : QMainWindow(parent), controller_(controller), services_(std::move(services)),
      root_(new QStackedWidget(this)) {
    // Filled in before any page exists, because makePage() hands this clipboard to the log page.
    if (!services_.clipboard) {
        services_.clipboard = std::make_shared<SystemTextClipboard>();
    }
    setWindowTitle(QStringLiteral("Vantorel"));
    setMinimumSize(minimumContentWidth, minimumContentHeight);
    resize(defaultWidth, defaultHeight);
    setCentralWidget(root_);

    connect(&controller_, &ReceiverController::showsWelcomeChanged, this, &MainWindow::showRoot);
    connect(&controller_, &ReceiverController::sidebarSelectionChanged, this, &MainWindow::showPage);
    connect(&controller_, &ReceiverController::isPairingSheetPresentedChanged, this,
            &MainWindow::presentSheetIfAsked);
    connect(&controller_, &ReceiverController::settingsChanged, this, &MainWindow::showTaskbarPresence);
    // The window is not visible yet, so a sheet asked for at this point waits until showEvent().
    showRoot();
}

MainWindow::~MainWindow() {
    // The sheet is a child: its close during teardown must not reach the controller.
    if (sheet_ != nullptr) {
        sheet_->disconnect(this);
    }
}

// Null once the main content is in front.
QWidget* MainWindow::welcomeFlow() const {
    return root_->currentWidget() == welcome_ ? welcome_.data() : nullptr;
}

QString MainWindow::pageTitle() const {
    return pageTitle_ != nullptr ? pageTitle_->text() : QString();
}

// A welcome flow that already exists is reused. On leaving it, the main content becomes current
// before the flow is dropped, and presentSheetIfAsked() comes last because it requires the main
// content to be in front.
void MainWindow::showRoot() {
    if (controller_.showsWelcome()) {
        if (welcome_ == nullptr) {
            welcome_ = services_.makeWelcomeFlow ? services_.makeWelcomeFlow(controller_, root_)
                                                 : new QWidget(root_);
            root_->addWidget(welcome_);
        }
        root_->setCurrentWidget(welcome_);
        return;
    }
    if (mainContent_ == nullptr) {
        buildMainContent();
    }
    root_->setCurrentWidget(mainContent_);
    dropWelcomeFlow();
    presentSheetIfAsked();
}

void MainWindow::dropWelcomeFlow() {
    if (welcome_ == nullptr) {
        return;
    }
    // The flow may be finishing from one of its own handlers.
    root_->removeWidget(welcome_);
    welcome_->hide();
    welcome_->deleteLater();
    welcome_ = nullptr;
}

void MainWindow::buildMainContent() {
    mainContent_ = new QWidget(root_);
    auto* layout = new QHBoxLayout(mainContent_);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* split = new QSplitter(Qt::Horizontal, mainContent_);
    split->setChildrenCollapsible(false);
    sidebar_ = new MainSidebar(controller_, split);

    auto* detail = new QWidget(split);
    auto* detailLayout = new QVBoxLayout(detail);
    detailLayout->setContentsMargins(0, 0, 0, 0);
    detailLayout->setSpacing(0);
    auto* header = new QWidget(detail);
    header->setObjectName(QStringLiteral("pageHeader"));
    auto* headerLayout = new QHBoxLayout(header);
    headerLayout->setContentsMargins(20, 10, 12, 10);
    pageTitle_ = plainLabel(QString(), TextStyle::title3, header);
    QFont titleFont = pageTitle_->font();
    titleFont.setWeight(QFont::DemiBold);
    pageTitle_->setFont(titleFont);
    headerLayout->addWidget(pageTitle_);
    headerLayout->addStretch(1);
    pairButton_ = pairToolButton(header);
    connect(pairButton_, &QToolButton::clicked, this, [this] {
        if (services_.presentPairing) {
            services_.presentPairing();
        }
    });
    headerLayout->addWidget(pairButton_);
    detailLayout->addWidget(header);
    detailLayout->addWidget(rowDivider(detail));
    pageHolder_ = new QVBoxLayout;
    pageHolder_->setContentsMargins(0, 0, 0, 0);
    detailLayout->addLayout(pageHolder_, 1);

    split->addWidget(sidebar_);
    split->addWidget(detail);
    // Extra width goes to the page, and the sidebar keeps its own as the window grows.
    split->setStretchFactor(0, 0);
    split->setStretchFactor(1, 1);
    split->setSizes({MainSidebar::idealColumn, defaultWidth - MainSidebar::idealColumn});
    layout->addWidget(split);
    root_->addWidget(mainContent_);
    // Must come last: showPage() uses the title, the pair button and the page layout created
    // above.
    showPage();
}

// Pages are created without a parent; adding them to the layout in showPage() gives them one.
QWidget* MainWindow::makePage(SidebarItem item) {
    switch (item) {
    case SidebarItem::overview:
        return new OverviewView(controller_, services_);
    case SidebarItem::devices:
        return new DevicesView(controller_, services_);
    case SidebarItem::log:
        return new LogView(controller_, services_.clipboard);
    }
    return new QWidget;
}

// The selection can change while the welcome flow is up, before there is anywhere to put a page.
// buildMainContent() calls this again and picks up the current selection. Since the old page is
// discarded, whatever it held in its widgets is lost on a switch.
void MainWindow::showPage() {
    if (mainContent_ == nullptr) {
        return;
    }
    if (page_ != nullptr) {
        // A page may switch away from itself from one of its own handlers ("Show All").
        pageHolder_->removeWidget(page_);
        page_->hide();
        page_->setParent(nullptr);
        page_->deleteLater();
    }
    const SidebarItem item = controller_.sidebarSelection();
    page_ = makePage(item);
    pageHolder_->addWidget(page_);
    // The page supplies its own heading through its window title; DevicesView, for one, sets
    // "Devices".
    setPlainText(*pageTitle_, page_->windowTitle());
    pairButton_->setVisible(item != SidebarItem::log);
}

// Brings the sheet into line with the controller's flag and can be called at any time. If the
// window is hidden or the welcome flow is in front, nothing opens, but the flag stays set, and
// showRoot() or showEvent() tries again.
void MainWindow::presentSheetIfAsked() {
    if (!controller_.isPairingSheetPresented()) {
        dismissSheet();
        return;
    }
    // Over the main content only, and only while the window is up to carry it.
    if (sheet_ != nullptr || mainContent_ == nullptr || root_->currentWidget() != mainContent_ ||
        !isVisible()) {
        return;
    }
    QDialog* sheet = services_.makePairingSheet ? services_.makePairingSheet(controller_, this)
                                                : new PairingSheet(controller_, this);
    sheet_ = sheet;
    sheet->setWindowModality(Qt::WindowModal);
    connect(sheet, &QDialog::finished, this, &MainWindow::sheetClosed);
    sheet->open();
}

// Rejecting makes the dialog emit finished, which runs sheetClosed(). The guard keeps a close
// already under way from starting another.
void MainWindow::dismissSheet() {
    if (sheet_ != nullptr && !closingSheet_) {
        sheet_->reject();
    }
}

// Also called from closeEvent() with no sheet open, to end a pairing that was asked for but not
// shown.
void MainWindow::sheetClosed() {
    if (closingSheet_) {
        return;
    }
    // Clearing the controller's flag below can signal presentSheetIfAsked() and so dismissSheet()
    // while this is still running. By then the guard is set and sheet_ is null, so that path does
    // nothing.
    closingSheet_ = true;
    if (sheet_ != nullptr) {
        sheet_->disconnect(this);
        sheet_->deleteLater();
        sheet_ = nullptr;
    }
    // However it was closed, the offer ends with it.
    controller_.setIsPairingSheetPresented(false);
    controller_.cancelPairing();
    closingSheet_ = false;
}

void MainWindow::showTaskbarPresence() {
    TaskbarPresence::set(*this, controller_.settings().showDockIcon);
}

void MainWindow::showEvent(QShowEvent* event) {
    // Written before the window manager first sees the window.
    showTaskbarPresence();
    QMainWindow::showEvent(event);
    // A spontaneous show comes from the window system, such as a return from being minimised, and
    // must not rebuild the content.
    if (event->spontaneous()) {
        return;
    }
    // The first show skips this because the constructor has already built the content.
    if (shownBefore_) {
        // A window opened again starts its content afresh, as a newly opened one would.
        dropWelcomeFlow();
        showRoot();
        showPage();
    }
    shownBefore_ = true;
    if (services_.windowShown) {
        services_.windowShown(*this);
    }
    // The window counts as visible by now, so a sheet requested while it was hidden can open.
    presentSheetIfAsked();
}

void MainWindow::closeEvent(QCloseEvent* event) {
    QMainWindow::closeEvent(event);
    // An ignored event means the window stays open, so neither the sheet nor the pairing is
    // touched.
    if (!event->isAccepted()) {
        return;
    }
    // An open sheet ends the pairing through its finished signal. With a request but no sheet
    // there is no such signal, so sheetClosed() is called directly.
    if (sheet_ != nullptr) {
        sheet_->reject();
    } else if (controller_.isPairingSheetPresented()) {
        sheetClosed();
    }
    if (services_.windowWillClose) {
        services_.windowWillClose();
    }
}

} // namespace vantorel
