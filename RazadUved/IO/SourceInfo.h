#pragma once

#include "RazadUved/IO/CSVOptions.h"
#include "RazadUved/IO/SheetFormat.h"
#include "RazadUved/Model/RawEnum.h"

#include <optional>
#include <string>

namespace razad {

// What a read records in the workbook it makes: how it took formula cells and
// the file it came from. Apart from ReadWriteOptions.h, so that the workbook's
// header does not bring the options of every read and write.

// How formula cells are read: as formulas, or as the values the file caches.
enum class FormulaCellReading { formulas, cachedValues };

template <>
struct EnumNames<FormulaCellReading> {
    static constexpr std::array<std::string_view, 2> values{"formulas", "cachedValues"};
};

// What a reader records of the file a workbook came from.
struct SourceInfo {
    SheetFormat format = SheetFormat::xlsx;
    std::optional<std::string> application;  // the producer's name as the file records it
    std::optional<std::string> version;      // its version as recorded
    std::optional<bool> isVerifiedVersion;
    std::optional<CSVTextForm> csvText;  // delimited text only: the form the read found it in
    bool operator==(const SourceInfo&) const = default;
};

}  // namespace razad
