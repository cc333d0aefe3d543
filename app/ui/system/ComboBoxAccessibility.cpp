#include "app/ui/system/ComboBoxAccessibility.h"

#include "app/ui/system/Announcer.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QComboBox>

namespace vantorel {
namespace {

// Orca reads a combo box's value from the selection of the box or of its child, else from the
// box's text; Qt 6.4 offers no selection, so the box offers its value as its text. A value changed
// by the arrow keys with the list closed comes with no event Orca speaks: the box says it.
class ChoiceAccessible final : public QAccessibleWidget, public QAccessibleTextInterface {
  public:
    explicit ChoiceAccessible(QComboBox* box) : QAccessibleWidget(box, QAccessible::ComboBox) {
        addControllingSignal(QStringLiteral("activated(int)"));
        QAbstractItemView* list = box->view();
        list->setAccessibleName(box->currentText());
        auto* announcer = box->findChild<Announcer*>(QString(), Qt::FindDirectChildrenOnly);
        if (announcer == nullptr) {
            announcer = new Announcer(box);
            QObject::connect(box, &QComboBox::currentTextChanged, announcer,
                             [box, list, announcer](const QString& text) {
                                 list->setAccessibleName(text);
                                 if (box->hasFocus() && !list->isVisible()) {
                                     announcer->say(text);
                                 }
                             });
        }
    }

    QComboBox* box() const { return static_cast<QComboBox*>(widget()); }

    void* interface_cast(QAccessible::InterfaceType type) override {
        if (type == QAccessible::TextInterface) {
            return static_cast<QAccessibleTextInterface*>(this);
        }
        return QAccessibleWidget::interface_cast(type);
    }

    // The value as read-only text, the caret at its start.
    QString text(int start, int end) const override { return box()->currentText().mid(start, end - start); }
    int characterCount() const override { return static_cast<int>(box()->currentText().size()); }
    int cursorPosition() const override { return 0; }
    void setCursorPosition(int) override {}
    void selection(int, int* start, int* end) const override { *start = *end = 0; }
    int selectionCount() const override { return 0; }
    void addSelection(int, int) override {}
    void removeSelection(int) override {}
    void setSelection(int, int, int) override {}
    QRect characterRect(int) const override { return {}; }
    int offsetAtPoint(const QPoint&) const override { return -1; }
    void scrollToSubstring(int, int) override {}
    QString attributes(int offset, int* start, int* end) const override {
        *start = *end = offset;
        return {};
    }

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
