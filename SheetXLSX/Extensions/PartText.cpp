/*
 * Finds the first unused numbered part path by counting up from 1: with stem1 and stem2 taken, it
 * returns stem3.
 */
#include "SheetXLSX/Extensions/PartText.h"

#include <cstdint>

namespace sheetxlsx {

std::string freeNumberedPartPath(const std::string& stem, const std::string& extension,
                                 const std::set<std::string>& taken) {
    for (std::int64_t n = 1;; ++n) {
        std::string path = stem + std::to_string(n) + extension;
        if (!taken.count(path)) return path;
    }
}

}  // namespace sheetxlsx
