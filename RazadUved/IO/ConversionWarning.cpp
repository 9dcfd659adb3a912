#include "RazadUved/IO/ConversionWarning.h"

#include "RazadUved/Model/Hashing.h"

namespace razad {

std::string ConversionWarning::description() const {
    std::string where = sheet.value_or("");
    if (location) where += (sheet ? "!" : "") + location->a1Text();
    return where.empty() ? message : where + ": " + message;
}

}  // namespace razad

std::size_t std::hash<razad::ConversionWarning::Context>::operator()(
    const razad::ConversionWarning::Context& c) const noexcept {
    return razad::hashing::all(c.code, c.part, c.object, c.preservation);
}

std::size_t std::hash<razad::ConversionWarning>::operator()(const razad::ConversionWarning& w) const noexcept {
    return razad::hashing::all(w.kind, w.subject, w.sheet, w.location, w.message, w.context);
}
