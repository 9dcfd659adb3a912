#pragma once

// What the drawing tests share.
#include "RazadUved/Container/Bytes.h"

#include <cstdint>

namespace sheetxlsx::testing {

// A PNG header of the given size: enough for the model to take it.
inline razad::Bytes png(std::uint32_t width, std::uint32_t height) {
    razad::Bytes bytes{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R'};
    for (std::uint32_t value : {width, height}) {
        for (int shift = 24; shift >= 0; shift -= 8) bytes.push_back(std::uint8_t(value >> shift));
    }
    for (int i = 0; i < 9; ++i) bytes.push_back(0);
    return bytes;
}

}  // namespace sheetxlsx::testing
