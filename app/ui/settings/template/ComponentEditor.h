#pragma once

#include "core/output/OutputComponent.h"

#include <QFrame>
#include <QPointer>
#include <QWidget>

#include <functional>

class QLineEdit;
class QPushButton;
class QSpinBox;

namespace vantorel {

// The small form that edits one text or delay token on a copy, handed to its owner on "Done".
// There is no Cancel: closing the popup around it discards the copy.
class ComponentEditor final : public QWidget {
    Q_OBJECT

  public:
    static constexpr int minimumDelay = 50;
    static constexpr int maximumDelay = 5000;
    static constexpr int delayStep = 50;

    // A delay gets the delay form, anything else the text form.
    ComponentEditor(OutputComponent component, std::function<void(OutputComponent)> onSave,
                    QWidget* parent = nullptr);

    bool isDelayForm() const;
    // Null in the other form.
    QLineEdit* textField() const { return text_; }
    QSpinBox* stepper() const { return milliseconds_; }
    QPushButton* doneButton() const { return done_; }

    // What "Done" hands over now.
    OutputComponent edited() const;

  protected:
    void keyPressEvent(QKeyEvent* event) override;

  private:
    void updateDone();

    OutputComponent component_;
    std::function<void(OutputComponent)> onSave_;
    QLineEdit* text_ = nullptr;
    QSpinBox* milliseconds_ = nullptr;
    QPushButton* done_;
};

// A small window under an anchor widget that closes when another window is taken (a click
// outside it) or on Escape. It reports every close, saved or not, once.
class ComponentPopover final : public QFrame {
    Q_OBJECT

  public:
    // `parent` owns the popup, so it may outlive its anchor.
    ComponentPopover(OutputComponent component, std::function<void(OutputComponent)> onSave, QWidget* anchor,
                     QWidget* parent);

    ComponentEditor* editor() const { return editor_; }
    QWidget* anchor() const { return anchor_; }

    void popUp();

  signals:
    void closed();

  protected:
    void hideEvent(QHideEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void changeEvent(QEvent* event) override;

  private:
    ComponentEditor* editor_;
    QPointer<QWidget> anchor_;
    bool reported_ = false;
    bool wasActive_ = false;
};

} // namespace vantorel
