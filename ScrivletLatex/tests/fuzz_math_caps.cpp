// The caps check on arbitrary text: every formula in a document reaches it before
// anything else. It must answer without reading past the source, and never let a
// source over the length cap through.

#include "ScrivletLatex/MathCaps.h"

#include <QString>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString source = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    const std::optional<QString> note = scrivlet::mathCapNote(source);
    if (source.size() > scrivlet::MathCaps{}.sourceLength && !note)
        std::abort();
    return 0;
}
