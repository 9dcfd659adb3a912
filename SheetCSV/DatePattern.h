#pragma once

#include "RazadUved/Model/CivilDate.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace razad {

// A date pattern of the Unicode date-format syntax ("yyyy-MM-dd HH:mm"), in
// the "en_US_POSIX" locale and UTC, through ICU. One thread at a time per
// pattern; a pattern ICU refuses parses nothing and prints ISO text.
class DatePattern {
public:
    explicit DatePattern(const std::string& pattern);
    ~DatePattern();
    DatePattern(DatePattern&&) noexcept;
    DatePattern& operator=(DatePattern&&) noexcept;

    // The whole text read with the pattern, when it gives a valid date.
    std::optional<CivilDateTime> parse(std::string_view text) const;
    // The civil date and time as an instant in UTC, printed with the pattern.
    std::string format(const CivilDateTime& value) const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace razad
