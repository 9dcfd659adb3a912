#pragma once

#include "RazadUved/IO/ConversionWarning.h"

#include <optional>
#include <string>
#include <vector>

namespace sheetxlsx {

// The losses of one save, in the order the writers meet them. Every
// sub-writer of the save appends here; the package writer returns the list.
class WarningSink {
public:
    using Kind = razad::ConversionWarning::Kind;
    using Subject = razad::ConversionWarning::Subject;

    void add(razad::ConversionWarning warning) { warnings_.push_back(std::move(warning)); }
    void add(Kind kind, Subject subject, std::optional<std::string> sheet, std::string message,
             std::optional<razad::ConversionWarning::Context> context = std::nullopt) {
        warnings_.push_back({kind, subject, std::move(sheet), std::nullopt, std::move(message), std::move(context)});
    }

    const std::vector<razad::ConversionWarning>& warnings() const noexcept { return warnings_; }
    std::vector<razad::ConversionWarning> take() noexcept { return std::move(warnings_); }

private:
    std::vector<razad::ConversionWarning> warnings_;
};

}  // namespace sheetxlsx
