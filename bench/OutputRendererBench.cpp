#include "core/output/OutputRenderer.h"
#include "core/output/OutputTemplate.h"

#include <benchmark/benchmark.h>

namespace {

using namespace vantorel;

// The everyday road: a 13-digit EAN with the "barcode-tab-quantity-enter" preset. The zone
// is made once, as the pipeline does.
void renderBarcodeTabQuantityEnter(benchmark::State& state) {
    const OutputContext context{"4006381333931",
                                "ean13",
                                3,
                                "Scanner",
                                std::nullopt,
                                1735787045.0,
                                TimeZone::named("Europe/Vienna").value()};
    const OutputOptions options;
    const auto& components = OutputTemplate::barcodeTabQuantityEnter().components;
    for (auto _ : state) {
        std::vector<OutputAction> actions = OutputRenderer::render(components, context, options);
        benchmark::DoNotOptimize(actions);
    }
}
BENCHMARK(renderBarcodeTabQuantityEnter);

} // namespace
