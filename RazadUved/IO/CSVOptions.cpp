/*
 * Combines the members of each options struct into one hash, using the same members that the
 * defaulted equality compares, so equal values hash alike. A member added to a struct but not
 * listed here only causes more collisions.
 */
#include "RazadUved/IO/CSVOptions.h"

#include "RazadUved/Model/Hashing.h"

std::size_t std::hash<razad::CSVDialect>::operator()(const razad::CSVDialect& d) const noexcept {
    return razad::hashing::all(static_cast<std::uint32_t>(d.delimiter), static_cast<std::uint32_t>(d.quote));
}

std::size_t std::hash<razad::CSVReadOptions>::operator()(const razad::CSVReadOptions& o) const noexcept {
    return razad::hashing::all(o.encoding, o.dialect, o.inferTypes, o.dateFormats, o.lossy);
}

std::size_t std::hash<razad::CSVWriteOptions>::operator()(const razad::CSVWriteOptions& o) const noexcept {
    return razad::hashing::all(o.encoding, o.includesBOM, o.dialect, razad::rawValue(o.newline), o.separatorLine,
                               o.quoting, o.sheet, o.lossy, o.dateFormat);
}
