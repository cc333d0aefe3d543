#pragma once

#include "core/output/OutputComponent.h"

#include <QColor>
#include <QString>
#include <QWidget>

#include <functional>
#include <vector>

class QLabel;
class QToolButton;

namespace vantorel {

// One template token as a capsule: its symbol and title, a remove button while it may be
// removed, and a border while it has focus. The barcode token is drawn on solid accent so the
// code's place in the template stands out. The chip only reports: a click on an editable chip
// runs `onEdit`, the button runs `onRemove`.
class TokenChip final : public QWidget {
    Q_OBJECT

  public:
    // A named action that assistive technologies may run on the chip; offered only while
    // `available` says so.
    struct AccessibleAction {
        QString name;
        std::function<bool()> available;
        std::function<void()> run;
    };

    static constexpr int borderWidth = 2;

    TokenChip(OutputComponent component, bool canRemove, bool isFocused, std::function<void()> onRemove,
              std::function<void()> onEdit = {}, QWidget* parent = nullptr);

    const OutputComponent& component() const { return component_; }
    bool canRemove() const { return canRemove_; }
    bool isFocused() const { return focused_; }
    // Only text and delay tokens are given an edit action.
    bool isEditable() const { return static_cast<bool>(onEdit_); }
    bool isBarcode() const;

    void setComponent(OutputComponent component);
    void setCanRemove(bool canRemove);
    void setFocused(bool focused);
    void setOnRemove(std::function<void()> onRemove) { onRemove_ = std::move(onRemove); }
    void setOnEdit(std::function<void()> onEdit);
    void setAccessibleActions(std::vector<AccessibleAction> actions) {
        accessibleActions_ = std::move(actions);
    }

    // For screen readers: the default action edits, then the named actions still available.
    QStringList accessibleActionNames() const;
    void runAccessibleAction(const QString& name);

    QString symbol() const;
    QLabel* iconLabel() const { return icon_; }
    QLabel* titleLabel() const { return title_; }
    QToolButton* removeButton() const { return remove_; }
    QColor fillColour() const;
    QColor borderColour() const;
    // A symbol's colour made to stand out on the chip.
    QColor onChip(const QColor& colour) const;
    QColor titleColour() const;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void changeEvent(QEvent* event) override;

  private:
    void restyle();

    OutputComponent component_;
    bool canRemove_;
    bool focused_;
    bool pressed_ = false;
    std::function<void()> onRemove_;
    std::function<void()> onEdit_;
    std::vector<AccessibleAction> accessibleActions_;
    QLabel* icon_;
    QLabel* title_;
    QToolButton* remove_;
};

} // namespace vantorel
