#pragma once

#include "app/controller/SidebarItem.h"
#include "app/ui/main/MainWindowServices.h"

#include <QDialog>
#include <QMainWindow>
#include <QPointer>

class QLabel;
class QStackedWidget;
class QToolButton;
class QVBoxLayout;

namespace vantorel {

class MainSidebar;
class ReceiverController;

// The main window "Vantorel": the first-run welcome flow while the controller shows it, else a
// sidebar of pages (overview, devices, log) beside the selected page, which is made afresh each
// time it is selected. The pairing sheet opens over it while the controller asks for it, and
// every way of closing the sheet ends the pairing offer. The window's taskbar entry follows the
// "Dock icon" setting.
//
// `controller` must outlive the window. `services` wires the controller's operations and the
// other windows (see MainWindowServices); tests leave out what they do not drive.
class MainWindow final : public QMainWindow {
    Q_OBJECT

  public:
    static constexpr int defaultWidth = 1060;
    static constexpr int defaultHeight = 720;
    static constexpr int minimumContentWidth = 820;
    static constexpr int minimumContentHeight = 560;

    explicit MainWindow(ReceiverController& controller, MainWindowServices services = {},
                        QWidget* parent = nullptr);
    ~MainWindow() override;

    // The welcome flow while it shows; null otherwise.
    QWidget* welcomeFlow() const;
    MainSidebar* sidebar() const { return sidebar_; }
    // The selected page and the title its header shows.
    QWidget* page() const { return page_; }
    QString pageTitle() const;
    // The header's "Pair iPhone…"; hidden on the log page.
    QToolButton* pairButton() const { return pairButton_; }
    // The open pairing sheet; null while none is open.
    QDialog* pairingSheet() const { return sheet_; }

  protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

  private:
    void showRoot();
    void dropWelcomeFlow();
    void buildMainContent();
    void showPage();
    QWidget* makePage(SidebarItem item);
    void presentSheetIfAsked();
    void sheetClosed();
    void dismissSheet();
    void showTaskbarPresence();

    ReceiverController& controller_;
    MainWindowServices services_;
    QStackedWidget* root_;
    QPointer<QWidget> welcome_;
    QWidget* mainContent_ = nullptr;
    MainSidebar* sidebar_ = nullptr;
    QLabel* pageTitle_ = nullptr;
    QToolButton* pairButton_ = nullptr;
    QVBoxLayout* pageHolder_ = nullptr;
    QWidget* page_ = nullptr;
    QPointer<QDialog> sheet_;
    bool closingSheet_ = false;
    bool shownBefore_ = false;
};

} // namespace vantorel
