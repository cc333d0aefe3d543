/*
 * Edits a list of output tokens, each component paired with a random id. Callers name tokens by
 * id, indexOf turns the id into a position by a linear scan, and removals and insertions then work
 * on that position. The checks in canRemove, canMove and replace come before any change, so a
 * refused edit leaves the list as it was. Lists that arrive whole, through construction, sync or
 * applyPreset, are built by freshItems, which neither checks nor clamps them.
 */
#include "app/ui/settings/template/TemplateEditorModel.h"

#include "core/output/OutputTemplate.h"

#include <algorithm>
#include <iterator>

namespace vantorel {
namespace {

std::vector<TemplateItem> freshItems(std::span<const OutputComponent> components) {
    std::vector<TemplateItem> items;
    items.reserve(components.size());
    for (const OutputComponent& component : components) {
        items.push_back({Uuid::random(), component});
    }
    return items;
}

bool isBarcode(const OutputComponent& component) {
    return component.type() == OutputComponent::Type::barcode;
}

} // namespace

TemplateEditorModel::TemplateEditorModel(std::span<const OutputComponent> components)
    : items_(freshItems(components)) {}

std::vector<OutputComponent> TemplateEditorModel::components() const {
    std::vector<OutputComponent> components;
    components.reserve(items_.size());
    for (const TemplateItem& item : items_) {
        components.push_back(item.component);
    }
    return components;
}

std::optional<std::size_t> TemplateEditorModel::indexOf(const Uuid& id) const {
    const auto found =
        std::find_if(items_.begin(), items_.end(), [&](const TemplateItem& i) { return i.id == id; });
    if (found == items_.end()) {
        return std::nullopt;
    }
    return static_cast<std::size_t>(std::distance(items_.begin(), found));
}

const TemplateItem* TemplateEditorModel::item(const Uuid& id) const {
    const auto index = indexOf(id);
    return index ? &items_[*index] : nullptr;
}

void TemplateEditorModel::sync(std::span<const OutputComponent> components) {
    // The projection compares components only, since the incoming list has no ids. Length counts
    // too: one Tab against two Tabs is a difference.
    if (std::ranges::equal(items_, components, {}, &TemplateItem::component)) {
        return;
    }
    items_ = freshItems(components);
}

int TemplateEditorModel::barcodeCount() const {
    return static_cast<int>(
        std::ranges::count_if(items_, [](const TemplateItem& item) { return isBarcode(item.component); }));
}

bool TemplateEditorModel::canRemove(const Uuid& id) const {
    const TemplateItem* found = item(id);
    // The size test covers a lone token that is not a barcode, which a list taken whole may hold.
    // With barcode, Tab, barcode either barcode may go; after that the count is 1 and the other
    // one stays.
    if (!found || items_.size() == 1) {
        return false;
    }
    return !isBarcode(found->component) || barcodeCount() >= 2;
}

void TemplateEditorModel::remove(const Uuid& id) {
    if (canRemove(id)) {
        removeAt(*indexOf(id));
    }
}

bool TemplateEditorModel::canMove(const Uuid& id, int offset) const {
    const auto index = indexOf(id);
    if (!index) {
        return false;
    }
    // Signed arithmetic keeps a move off the front detectable: index 0 with offset -1 gives -1 and
    // is refused, where an unsigned index would wrap to a huge value.
    const auto to = static_cast<std::ptrdiff_t>(*index) + offset;
    return to >= 0 && to < static_cast<std::ptrdiff_t>(items_.size());
}

void TemplateEditorModel::moveBy(const Uuid& id, int offset) {
    if (!canMove(id, offset)) {
        return;
    }
    const std::size_t from = *indexOf(id);
    const auto to = static_cast<std::size_t>(static_cast<std::ptrdiff_t>(from) + offset);
    // The insertion index needs no correction after the removal. Moving A in A, B, C by +1 leaves
    // B, C and inserts at 1, giving B, A, C; a move to the last place inserts at the end.
    TemplateItem moved = removeAt(from);
    items_.insert(items_.begin() + static_cast<std::ptrdiff_t>(to), std::move(moved));
}

void TemplateEditorModel::move(const Uuid& dragged, const Uuid& target) {
    if (dragged == target) {
        return;
    }
    const auto from = indexOf(dragged);
    const auto to = indexOf(target);
    if (!from || !to) {
        return;
    }
    // Both positions were read before the removal, so the side depends on the direction. In A, B,
    // C, D, dropping A on C gives B, C, A, D, while dropping D on B gives A, D, B, C.
    TemplateItem moved = removeAt(*from);
    items_.insert(items_.begin() + static_cast<std::ptrdiff_t>(*to), std::move(moved));
}

void TemplateEditorModel::replace(const Uuid& id, OutputComponent component) {
    const auto index = indexOf(id);
    if (!index) {
        return;
    }
    OutputComponent& current = items_[*index].component;
    if (isBarcode(current) && !isBarcode(component) && barcodeCount() == 1) {
        return;
    }
    // Assigns through the reference into the list, so the item keeps its id and its place.
    current = clamped(std::move(component));
}

Uuid TemplateEditorModel::insert(OutputComponent component, std::optional<Uuid> after) {
    TemplateItem item{Uuid::random(), clamped(std::move(component))};
    // Copied now because the item is moved into the list before the return.
    const Uuid id = item.id;
    const auto index = after ? indexOf(*after) : std::nullopt;
    if (index) {
        items_.insert(items_.begin() + static_cast<std::ptrdiff_t>(*index + 1), std::move(item));
    } else {
        items_.push_back(std::move(item));
    }
    return id;
}

TemplateItem TemplateEditorModel::removeAt(std::size_t index) {
    // at() throws std::out_of_range for a bad index before the list has changed.
    TemplateItem removed = std::move(items_.at(index));
    items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(index));
    return removed;
}

std::optional<std::string_view> TemplateEditorModel::matchingPresetID() const {
    for (const OutputTemplatePreset& preset : OutputTemplate::presets()) {
        if (std::ranges::equal(items_, preset.outputTemplate.components, {}, &TemplateItem::component)) {
            return preset.id;
        }
    }
    return std::nullopt;
}

void TemplateEditorModel::applyPreset(std::string_view id) {
    for (const OutputTemplatePreset& preset : OutputTemplate::presets()) {
        if (preset.id == id) {
            items_ = freshItems(preset.outputTemplate.components);
            return;
        }
    }
}

// Limits delays and passes other kinds through untouched: -20 becomes 0 and 7000 becomes 5000.
OutputComponent TemplateEditorModel::clamped(OutputComponent component) {
    if (auto* delay = std::get_if<OutputComponent::Delay>(&component.value)) {
        delay->milliseconds = std::clamp<std::int64_t>(delay->milliseconds, 0, maximumDelay);
    }
    return component;
}

} // namespace vantorel
