#pragma once

#include "core/output/OutputAction.h"
#include "core/output/OutputComponent.h"
#include "core/output/OutputContext.h"
#include "core/output/OutputOptions.h"
#include "core/output/OutputRenderError.h"

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vantorel {

// Turns one scan into the texts, key presses and pauses to type. Stateless; callable from
// any thread. Lengths are counted in Unicode scalars.
class OutputRenderer {
  public:
    OutputRenderer() = delete;

    // Throws OutputRenderError; never returns a partial list. Consecutive texts come out
    // merged into one text action.
    static std::vector<OutputAction> render(std::span<const OutputComponent> components,
                                            const OutputContext& context, const OutputOptions& options);

    // One line for previews: texts as they are, keys as symbols, pauses as "⏱250ms".
    static std::string describe(std::span<const OutputAction> actions);
};

// Cuts `text` into lines at CR, LF, a CR LF pair (one break) and, when `tabsBreak`, at TAB.
// The last line is always included, so "" gives one empty line and "A\n" gives "A" and "".
std::vector<std::string> splitLines(std::string_view text, bool tabsBreak);

// Whether `text` holds any scalar outside U+0020...U+007E.
bool containsNonPrintableASCII(std::string_view text);

} // namespace vantorel
