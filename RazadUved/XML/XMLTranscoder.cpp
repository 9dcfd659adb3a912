#include "RazadUved/XML/XMLTranscoder.h"

#include "RazadUved/XML/SAXDriver.h"
#include "RazadUved/XML/UTF8Text.h"

#include <unicode/ucnv.h>

namespace razad::XMLTranscoder {

std::string detectEncoding(ByteView b) {
    const std::size_t n = b.size();
    if (n >= 4 && b[0] == 0 && b[1] == 0 && b[2] == 0xFE && b[3] == 0xFF) return "UTF-32BE";
    if (n >= 4 && b[0] == 0xFF && b[1] == 0xFE && b[2] == 0 && b[3] == 0) return "UTF-32LE";
    if (n >= 2 && b[0] == 0xFE && b[1] == 0xFF) return "UTF-16BE";
    if (n >= 2 && b[0] == 0xFF && b[1] == 0xFE) return "UTF-16LE";
    if (n >= 3 && b[0] == 0xEF && b[1] == 0xBB && b[2] == 0xBF) return "UTF-8";
    // "<?" without a mark, in a wide form.
    if (n >= 4 && b[0] == 0 && b[1] == 0 && b[2] == 0 && b[3] == '<') return "UTF-32BE";
    if (n >= 4 && b[0] == '<' && b[1] == 0 && b[2] == 0 && b[3] == 0) return "UTF-32LE";
    if (n >= 2 && b[0] == 0 && b[1] == '<') return "UTF-16BE";
    if (n >= 2 && b[0] == '<' && b[1] == 0) return "UTF-16LE";
    // An eight-bit form: the declaration names it; a wide name there is a mistake.
    const auto declared = SAXDriver::declaredEncoding(b);
    if (!declared || declared->rfind("utf-16", 0) == 0 || declared->rfind("utf-32", 0) == 0 || *declared == "ucs-2" ||
        *declared == "ucs-4" || *declared == "utf8") {
        return "UTF-8";
    }
    return *declared;
}

std::optional<std::string> toUTF8(ByteView bytes, const std::string& encoding) {
    if (encoding == "UTF-8" || encoding == "utf-8") {
        std::size_t skip = (bytes.size() >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF) ? 3 : 0;
        return repairingUTF8Text(asText(bytes.subspan(skip)));
    }
    UErrorCode status = U_ZERO_ERROR;
    UConverter* from = ucnv_open(encoding.c_str(), &status);
    if (U_FAILURE(status)) return std::nullopt;
    UConverter* to = ucnv_open("UTF-8", &status);
    if (U_FAILURE(status)) {
        ucnv_close(from);
        return std::nullopt;
    }
    std::string out;
    out.resize(bytes.size() * 3 + 16);
    char* target = out.data();
    const char* source = reinterpret_cast<const char*>(bytes.data());
    UChar pivot[4096];
    UChar* pivotSource = pivot;
    UChar* pivotTarget = pivot;
    for (;;) {
        status = U_ZERO_ERROR;
        ucnv_convertEx(to, from, &target, out.data() + out.size(), &source,
                       reinterpret_cast<const char*>(bytes.data()) + bytes.size(), pivot, &pivotSource, &pivotTarget,
                       pivot + 4096, false, true, &status);
        if (status != U_BUFFER_OVERFLOW_ERROR) break;
        const std::size_t written = static_cast<std::size_t>(target - out.data());
        out.resize(out.size() * 2);
        target = out.data() + written;
    }
    ucnv_close(from);
    ucnv_close(to);
    if (U_FAILURE(status)) return std::nullopt;
    out.resize(static_cast<std::size_t>(target - out.data()));
    if (out.size() >= 3 && out.compare(0, 3, "\xEF\xBB\xBF") == 0) out.erase(0, 3);
    return out;
}

}  // namespace razad::XMLTranscoder
