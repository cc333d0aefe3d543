#pragma once

#include <QWidget>

#include <functional>
#include <memory>

class QLabel;
class QLineEdit;
class QPushButton;
class QTimer;

namespace vantorel {

class Announcer;
class PendingApproval;
class TabularLabel;

// The approval window's content for one request: who asks, the code field, Deny and Allow.
// It holds no pairing logic: every edit goes to the approval, which filters and counts it,
// and the buttons end the request through it.
class ApprovalView final : public QWidget {
    Q_OBJECT

  public:
    static constexpr int fixedWidth = 470;

    // `now`: seconds since 1970, the clock the approval's deadline was set by.
    ApprovalView(std::shared_ptr<PendingApproval> approval, std::function<double()> now,
                 QWidget* parent = nullptr);
    ~ApprovalView() override;

    const std::shared_ptr<PendingApproval>& approval() const { return approval_; }

    QLineEdit* codeField() const { return codeField_; }
    QPushButton* denyButton() const { return deny_; }
    QPushButton* allowButton() const { return allow_; }
    QString titleText() const;
    QString statusText() const;
    QString statusSymbol() const { return statusSymbol_; }
    QString timeoutText() const;
    bool showsDuplicateWarning() const { return duplicateWarning_ != nullptr; }

    // Re-reads the time left; the view does so every second on its own.
    void updateTimeout();

    void deny();
    void allow();

  protected:
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

  private:
    void build();
    void codeEdited(const QString& text);
    void render();

    std::shared_ptr<PendingApproval> approval_;
    std::function<double()> now_;
    QLabel* title_ = nullptr;
    QWidget* duplicateWarning_ = nullptr;
    QLineEdit* codeField_ = nullptr;
    QLabel* statusIcon_ = nullptr;
    QLabel* status_ = nullptr;
    QString statusSymbol_;
    TabularLabel* timeout_ = nullptr;
    QPushButton* deny_ = nullptr;
    QPushButton* allow_ = nullptr;
    QTimer* tick_ = nullptr;
    Announcer* announcer_ = nullptr;
    bool toldMatch_ = false;
    int toldWrongAttempts_ = 0;
};

} // namespace vantorel
