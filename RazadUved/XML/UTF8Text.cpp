#include "RazadUved/XML/UTF8Text.h"

#include "RazadUved/IO/TextEncodingSniffer.h"

namespace razad {

void appendUTF8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

void appendRepairedUTF8(std::string& out, std::string_view text) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    std::size_t at = 0;
    while (at < text.size()) {
        const auto bad = TextEncodingSniffer::invalidUTF8Offset(bytes + at, text.size() - at);
        if (!bad) {
            out.append(text.data() + at, text.size() - at);
            return;
        }
        out.append(text.data() + at, *bad);
        std::size_t i = at + *bad;
        // The maximal subpart: the lead byte plus the continuation bytes that
        // were still allowed before the sequence went wrong.
        const std::uint8_t lead = bytes[i];
        std::size_t length = 1;
        std::uint8_t low = 0x80, high = 0xBF;
        std::size_t need = 0;
        if (lead >= 0xC2 && lead <= 0xDF) need = 1;
        else if (lead >= 0xE0 && lead <= 0xEF) {
            need = 2;
            if (lead == 0xE0) low = 0xA0;
            if (lead == 0xED) high = 0x9F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            need = 3;
            if (lead == 0xF0) low = 0x90;
            if (lead == 0xF4) high = 0x8F;
        }
        for (std::size_t k = 1; k <= need && i + k < text.size(); ++k) {
            const std::uint8_t b = bytes[i + k];
            const bool ok = (k == 1) ? (b >= low && b <= high) : (b >= 0x80 && b <= 0xBF);
            if (!ok) break;
            ++length;
        }
        out.append("\xEF\xBF\xBD");
        at = i + length;
    }
}

std::string repairingUTF8Text(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    appendRepairedUTF8(out, bytes);
    return out;
}

}  // namespace razad
