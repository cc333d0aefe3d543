/*
 * Gives marked widgets their own accessible interface. The setters leave marks on a widget as
 * dynamic properties and register a factory with Qt; when Qt needs an interface for a widget, the
 * factory reads the marks and picks the decorative or the row kind. A widget must be marked before
 * its interface is first made, since Qt keeps the interface it has.
 */
#include "app/ui/welcome/WelcomeAccessibility.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QWidget>

#include <mutex>

namespace vantorel {
namespace {

constexpr const char* decorativeKey = "vantorelDecorative";
constexpr const char* rowValueKey = "vantorelRowValue";
constexpr const char* rowSelectedKey = "vantorelRowSelected";

// Invisible to assistive technology, with nothing inside it to visit.
class DecorativeAccessible final : public QAccessibleWidget {
  public:
    explicit DecorativeAccessible(QWidget* widget) : QAccessibleWidget(widget, QAccessible::NoRole) {}
    QAccessible::State state() const override {
        QAccessible::State state = QAccessibleWidget::state();
        state.invisible = true;
        return state;
    }
    int childCount() const override { return 0; }
    QAccessibleInterface* child(int) const override { return nullptr; }
    QString text(QAccessible::Text) const override { return {}; }
};

// A list item whose selection and value are read from the widget's properties at each query, so a
// later setAccessibleRow() shows without a new interface.
class RowAccessible final : public QAccessibleWidget {
  public:
    explicit RowAccessible(QWidget* widget) : QAccessibleWidget(widget, QAccessible::ListItem) {}
    QAccessible::State state() const override {
        QAccessible::State state = QAccessibleWidget::state();
        state.selectable = true;
        state.selected = widget()->property(rowSelectedKey).toBool();
        return state;
    }
    // The row's children are read as part of it.
    int childCount() const override { return 0; }
    QAccessibleInterface* child(int) const override { return nullptr; }
    QString text(QAccessible::Text kind) const override {
        if (kind == QAccessible::Value) {
            return widget()->property(rowValueKey).toString();
        }
        // The name and the other texts come from the base class, which uses the accessible name
        // set on the widget.
        return QAccessibleWidget::text(kind);
    }
};

QAccessibleInterface* welcomeAccessible(const QString&, QObject* object) {
    auto* widget = qobject_cast<QWidget*>(object);
    if (!widget) {
        return nullptr;
    }
    // Tested before the row mark, so a widget carrying both counts as decoration.
    if (widget->property(decorativeKey).toBool()) {
        return new DecorativeAccessible(widget);
    }
    // Asks whether the property exists, not whether it has text: a row with an empty value is
    // still a row.
    if (widget->property(rowValueKey).isValid()) {
        return new RowAccessible(widget);
    }
    // Null leaves unmarked widgets to Qt's other factories.
    return nullptr;
}

void installFactory() {
    static std::once_flag once;
    std::call_once(once, [] { QAccessible::installFactory(welcomeAccessible); });
}

} // namespace

void markDecorative(QWidget& widget) {
    installFactory();
    widget.setProperty(decorativeKey, true);
    // Clicks pass through to the widget below, as if the drawing were not there.
    widget.setAttribute(Qt::WA_TransparentForMouseEvents);
    widget.setFocusPolicy(Qt::NoFocus);
}

bool isDecorative(const QWidget& widget) {
    return widget.property(decorativeKey).toBool();
}

void setAccessibleRow(QWidget& row, const QString& name, bool selected, const QString& value) {
    installFactory();
    // Before the name: naming it may already make its interface, which must be the row's.
    row.setProperty(rowSelectedKey, selected);
    row.setProperty(rowValueKey, value);
    row.setAccessibleName(name);
}

} // namespace vantorel
