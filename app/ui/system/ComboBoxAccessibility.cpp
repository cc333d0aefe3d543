#include "app/ui/system/ComboBoxAccessibility.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QComboBox>

namespace vantorel {
namespace {

class ChoiceAccessible final : public QAccessibleWidget {
  public:
    explicit ChoiceAccessible(QComboBox* box) : QAccessibleWidget(box, QAccessible::ComboBox) {
        addControllingSignal(QStringLiteral("activated(int)"));
        // A reader without the selection interface (Qt 6.4 offers none) takes the value from the
        // name of the box's only child: the popup list is named after the chosen item.
        QAbstractItemView* list = box->view();
        list->setAccessibleName(box->currentText());
        QObject::connect(box, &QComboBox::currentTextChanged, list,
                         [list](const QString& text) { list->setAccessibleName(text); });
    }

    QComboBox* box() const { return static_cast<QComboBox*>(widget()); }

    QString text(QAccessible::Text kind) const override {
        switch (kind) {
        case QAccessible::Name:
        case QAccessible::Value:
            return box()->currentText();
        default:
            return QAccessibleWidget::text(kind);
        }
    }

    QAccessible::State state() const override {
        QAccessible::State state = QAccessibleWidget::state();
        state.expandable = true;
        const bool open = box()->view() != nullptr && box()->view()->isVisible();
        state.expanded = open;
        state.collapsed = !open;
        return state;
    }

    // The popup list, as Qt's own reading has it: the item a reader lands on when it opens has a
    // way back to the box.
    int childCount() const override { return box()->view() != nullptr ? 1 : 0; }
    QAccessibleInterface* child(int index) const override {
        if (index == 0 && box()->view() != nullptr) {
            return QAccessible::queryAccessibleInterface(box()->view());
        }
        return nullptr;
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        return child != nullptr && box()->view() != nullptr && child->object() == box()->view() ? 0 : -1;
    }

    QStringList actionNames() const override {
        return {QAccessibleActionInterface::showMenuAction(), QAccessibleActionInterface::pressAction()};
    }
    void doAction(const QString& action) override {
        if (action == QAccessibleActionInterface::showMenuAction() ||
            action == QAccessibleActionInterface::pressAction()) {
            if (box()->view() != nullptr && box()->view()->isVisible()) {
                box()->hidePopup();
            } else {
                box()->showPopup();
            }
            return;
        }
        QAccessibleWidget::doAction(action);
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }
};

QAccessibleInterface* choiceAccessible(const QString& className, QObject* object) {
    if (className != QLatin1String("QComboBox") || object == nullptr || !object->isWidgetType()) {
        return nullptr;
    }
    auto* box = static_cast<QComboBox*>(object);
    // An editable one reads its field as Qt reads it.
    return box->isEditable() ? nullptr : new ChoiceAccessible(box);
}

} // namespace

ComboBoxAccessibility::ComboBoxAccessibility() {
    QAccessible::installFactory(choiceAccessible);
}

ComboBoxAccessibility::~ComboBoxAccessibility() {
    QAccessible::removeFactory(choiceAccessible);
}

} // namespace vantorel
