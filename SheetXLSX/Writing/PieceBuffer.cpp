#include "SheetXLSX/Writing/PieceBuffer.h"

namespace sheetxlsx {

void PieceBuffer::append(std::string_view text) {
    pending_.append(text);
    if (pending_.size() >= threshold) flush();
}

void PieceBuffer::flush() {
    if (pending_.empty()) return;
    sink_(razad::asBytes(pending_));
    // Only a sink that returned has taken the bytes.
    pending_.clear();
}

}  // namespace sheetxlsx
