#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vantorel {

// Turns a file the user brings (CSV rows or free text) into the codes a checklist expects,
// each with its expected quantity. Pure functions; unusable input gives fewer items, never
// an error.
class ChecklistImport {
  public:
    struct Item {
        std::string code;
        std::int64_t expectedQuantity = 1;
        friend bool operator==(const Item&, const Item&) = default;
    };
    using Row = std::vector<std::string>;

    // Largest quantity read from a cell, and the cap on a code's summed quantity.
    static constexpr std::int64_t maxQuantity = 99999;
    static constexpr std::array<std::string_view, 12> headerWords{
        "IMEI", "MEID", "SN", "S/N", "SERIAL", "UPC", "EAN", "GTIN", "SKU", "CODE", "BARCODE", "QTY"};

    // Whether the row reads as a title row rather than data.
    static bool isHeaderRow(const Row& row);
    // Codes once each in order of first appearance, quantities summed and capped.
    static std::vector<Item> items(const std::vector<Row>& rows, std::int64_t codeColumn, bool skipFirstRow,
                                   std::optional<std::int64_t> quantityColumn);
    // Always 1 to maxQuantity; 1 for a missing, blank or non-numeric cell.
    static std::int64_t parseQuantity(const Row& row, std::optional<std::int64_t> quantityColumn);
    // Codes separated by line breaks, tabs, commas or semicolons (not spaces), each
    // occurrence counting 1.
    static std::vector<Item> itemsFromText(std::string_view text);

    // Only A-Z and 0-9, with at least one of each.
    static bool looksLikeCode(std::string_view cell);
};

} // namespace vantorel
