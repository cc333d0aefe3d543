#pragma once

#include "core/base/Uuid.h"
#include "core/output/OutputComponent.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace vantorel {

// One token being edited. The id is what focus, popups, key moves and drags hold on to, so two
// equal tokens (two Tab keys) stay apart; it is never derived from the content.
struct TemplateItem {
    Uuid id;
    OutputComponent component;

    bool operator==(const TemplateItem&) const = default;
};

// The editable form of an output template. Keeps it usable: the operations never empty the
// list, never drop the last barcode token and keep delays within 0...5000 ms. A list set by
// construction, `sync` or `applyPreset` is taken as it is. The item with an id is always the
// first one holding it; an id no item holds leaves the model unchanged (an insertion appends).
class TemplateEditorModel {
  public:
    static constexpr std::int64_t maximumDelay = 5000;

    TemplateEditorModel() = default;
    // One item per component, each with a fresh id.
    explicit TemplateEditorModel(std::span<const OutputComponent> components);

    const std::vector<TemplateItem>& items() const { return items_; }
    std::vector<OutputComponent> components() const;
    std::optional<std::size_t> indexOf(const Uuid& id) const;
    const TemplateItem* item(const Uuid& id) const;

    // Equal components keep every id, so the editor's own saved change comes back without
    // losing focus or an open popup; anything else replaces every item.
    void sync(std::span<const OutputComponent> components);

    int barcodeCount() const;
    bool canRemove(const Uuid& id) const;
    void remove(const Uuid& id);
    // Whether the item has a neighbour at `offset`.
    bool canMove(const Uuid& id, int offset) const;
    // Takes the neighbour's place at `offset`; nothing when there is none.
    void moveBy(const Uuid& id, int offset);
    // Drag and drop: the dragged item takes the place the target had.
    void move(const Uuid& dragged, const Uuid& target);
    // Refused for the last barcode token unless the new one is a barcode too.
    void replace(const Uuid& id, OutputComponent component);
    // Directly after `after`, else at the end. Any kind, any number of times.
    Uuid insert(OutputComponent component, std::optional<Uuid> after);
    TemplateItem removeAt(std::size_t index);

    // The first built-in preset with exactly these components.
    std::optional<std::string_view> matchingPresetID() const;
    // Every item gets a new id, even where the tokens stay the same.
    void applyPreset(std::string_view id);

    bool operator==(const TemplateEditorModel&) const = default;

  private:
    static OutputComponent clamped(OutputComponent component);

    std::vector<TemplateItem> items_;
};

} // namespace vantorel
