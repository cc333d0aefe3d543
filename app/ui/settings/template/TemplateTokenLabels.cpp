/*
 * Builds the strings that stand for output tokens: a visible title, an accessibility title, a
 * symbol name and a preset title. title picks the wording by component type and hands keys to
 * keyTitle, which joins the renderer's glyph with displayName. accessibilityTitle words text and
 * keys its own way and falls back to title for the rest. The functions keep no state of their own.
 */
#include "app/ui/settings/template/TemplateTokenLabels.h"

#include "app/ui/kit/Translation.h"
#include "core/output/OutputAction.h"
#include "core/output/OutputRenderer.h"

#include <QCoreApplication>

#include <array>

namespace vantorel {
namespace {

// Gives the free functions below a tr() with a fixed context. Qt finds translations by that
// context, so renaming it would detach the existing ones; keyName passes the same name as a
// string.
struct TemplateTokenLabelsTr {
    Q_DECLARE_TR_FUNCTIONS(TemplateTokenLabels)
};

QString keyName(const char* key, const char* english) {
    return translateWithDefault("TemplateTokenLabels", key, english);
}

} // namespace

QString displayName(OutputKey key) {
    // Without a default label, compilers that check enum switches can warn when a new key has no
    // case here. A value that matches no case gets an empty string.
    switch (key) {
    case OutputKey::enter:
        return keyName("key.enter", "Enter");
    case OutputKey::tab:
        return keyName("key.tab", "Tab");
    case OutputKey::space:
        return keyName("key.space", "Space");
    case OutputKey::escape:
        return keyName("key.escape", "Esc");
    case OutputKey::backspace:
        return keyName("key.backspace", "Backspace");
    case OutputKey::forwardDelete:
        return keyName("key.forwardDelete", "Forward Delete");
    case OutputKey::up:
        return keyName("key.up", "Up Arrow");
    case OutputKey::down:
        return keyName("key.down", "Down Arrow");
    case OutputKey::left:
        return keyName("key.left", "Left Arrow");
    case OutputKey::right:
        return keyName("key.right", "Right Arrow");
    case OutputKey::home:
        return keyName("key.home", "Home");
    case OutputKey::end:
        return keyName("key.end", "End");
    case OutputKey::pageUp:
        return keyName("key.pageUp", "Page Up");
    case OutputKey::pageDown:
        return keyName("key.pageDown", "Page Down");
    }
    return {};
}

QString keyGlyph(OutputKey key) {
    // describe works on a sequence of actions, so the single key press is wrapped in an array of
    // one. The glyph therefore follows the renderer's own notation instead of a second table here.
    const std::array<OutputAction, 1> press{OutputAction::key(key)};
    return QString::fromStdString(OutputRenderer::describe(press));
}

QString keyTitle(OutputKey key) {
    return keyGlyph(key) + QLatin1Char(' ') + displayName(key);
}

QString title(const OutputComponent& component) {
    using Type = OutputComponent::Type;
    // Each std::get below relies on type() naming the alternative that value holds; a mismatch
    // would throw std::bad_variant_access.
    switch (component.type()) {
    case Type::text:
        // The escapes are curly quotation marks, so an empty text still shows as a visible pair of
        // quotes.
        return QStringLiteral("\u201C") +
               QString::fromStdString(std::get<OutputComponent::Text>(component.value).text) +
               QStringLiteral("\u201D");
    case Type::key:
        return keyTitle(std::get<OutputComponent::Key>(component.value).key);
    case Type::delay:
        // Plain digits: 5000 ms, never 5,000 ms.
        return TemplateTokenLabelsTr::tr("Delay %1 ms")
            .arg(QString::number(std::get<OutputComponent::Delay>(component.value).milliseconds));
    case Type::barcode:
        return TemplateTokenLabelsTr::tr("Barcode");
    case Type::quantity:
        return TemplateTokenLabelsTr::tr("Quantity");
    case Type::symbology:
        // The second argument is a note for translators and is never displayed. It is also part of
        // the lookup, so editing it loses the existing translation.
        return TemplateTokenLabelsTr::tr("Type", "Template token: the barcode type, e.g. EAN-13");
    case Type::deviceName:
        return TemplateTokenLabelsTr::tr("Device");
    case Type::listName:
        return TemplateTokenLabelsTr::tr("List");
    case Type::date:
        return TemplateTokenLabelsTr::tr("Date");
    case Type::time:
        return TemplateTokenLabelsTr::tr("Time");
    }
    return {};
}

// Leaves out the quotes and the glyph that title adds: the text abc becomes "Text abc" and the
// Enter key "Enter key" in the English wording. A delay falls through and reads the same as its
// title.
QString accessibilityTitle(const OutputComponent& component) {
    if (const auto* text = std::get_if<OutputComponent::Text>(&component.value)) {
        return TemplateTokenLabelsTr::tr("Text %1").arg(QString::fromStdString(text->text));
    }
    if (const auto* key = std::get_if<OutputComponent::Key>(&component.value)) {
        return TemplateTokenLabelsTr::tr("%1 key").arg(displayName(key->key));
    }
    return title(component);
}

// These are fixed identifiers, so they bypass translation.
QString symbolName(const OutputComponent& component) {
    using Type = OutputComponent::Type;
    switch (component.type()) {
    case Type::text:
        return QStringLiteral("textformat");
    case Type::key:
        return QStringLiteral("keyboard");
    case Type::delay:
        return QStringLiteral("timer");
    case Type::barcode:
        return QStringLiteral("barcode");
    case Type::quantity:
        return QStringLiteral("number");
    case Type::symbology:
        return QStringLiteral("tag");
    case Type::deviceName:
        return QStringLiteral("iphone");
    case Type::listName:
        return QStringLiteral("list.bullet");
    case Type::date:
        return QStringLiteral("calendar");
    case Type::time:
        return QStringLiteral("clock");
    }
    return {};
}

// The ids are matched exactly, so they have to stay in step with those of the built-in presets. An
// id without a case here is shown as it is.
QString presetTitle(std::string_view id) {
    if (id == "barcode-enter") {
        return TemplateTokenLabelsTr::tr("Barcode, then Enter");
    }
    if (id == "barcode-tab") {
        return TemplateTokenLabelsTr::tr("Barcode, then Tab");
    }
    if (id == "barcode-only") {
        return TemplateTokenLabelsTr::tr("Barcode only");
    }
    if (id == "barcode-tab-quantity-enter") {
        return TemplateTokenLabelsTr::tr("Barcode, Tab, Quantity, Enter");
    }
    // A string_view need not end in a null character, so the length is passed along.
    return QString::fromUtf8(id.data(), static_cast<qsizetype>(id.size()));
}

} // namespace vantorel
