/*
 * Gives each render error its case name as static text, so what() allocates nothing and the
 * pointer outlives the error object.
 */
#include "core/output/OutputRenderError.h"

namespace vantorel {

const char* OutputRenderError::what() const noexcept {
    switch (kind_) {
    case Kind::barcodeTooLong:
        return "barcodeTooLong";
    case Kind::emptyBarcode:
        return "emptyBarcode";
    case Kind::invalidCharacters:
        return "invalidCharacters";
    case Kind::outputTooLong:
        return "outputTooLong";
    }
    return "outputRenderError";
}

} // namespace vantorel
