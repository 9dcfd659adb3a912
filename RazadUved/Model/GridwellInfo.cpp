#include "RazadUved/Model/GridwellInfo.h"

namespace razad::GridwellInfo {

std::string shortVersionOf(std::string_view text) {
    std::string out;
    int pieces = 0;
    std::size_t start = 0;
    while (start <= text.size() && pieces < 2) {
        std::size_t dot = text.find('.', start);
        if (dot == std::string_view::npos) dot = text.size();
        const std::string_view piece = text.substr(start, dot - start);
        if (!piece.empty()) {
            if (pieces++ > 0) out.push_back('.');
            out.append(piece);
        }
        start = dot + 1;
    }
    return out;
}

std::string shortVersion() { return shortVersionOf(version); }

}  // namespace razad::GridwellInfo
