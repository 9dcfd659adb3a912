#include "SheetXLSX/Extensions/PartText.h"

#include "RazadUved/Model/ShortestNumberText.h"
#include "RazadUved/Model/UnicodeText.h"
#include "RazadUved/XML/XMLEscape.h"

#include <cmath>

#include <cstdint>
#include <cstdlib>
#include <locale.h>
#include <string>

namespace sheetxlsx {

bool isTrueAttribute(std::optional<std::string_view> value) noexcept {
    return value && (*value == "1" || *value == "true");
}

bool isNotFalseAttribute(std::optional<std::string_view> value) noexcept {
    return !value || (*value != "0" && *value != "false");
}

std::optional<std::int64_t> parseInteger(std::optional<std::string_view> text) noexcept {
    if (!text || text->empty()) return std::nullopt;
    std::string_view digits = *text;
    bool negative = false;
    if (digits.front() == '+' || digits.front() == '-') {
        negative = digits.front() == '-';
        digits.remove_prefix(1);
    }
    if (digits.empty()) return std::nullopt;
    std::uint64_t magnitude = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return std::nullopt;
        const std::uint64_t digit = std::uint64_t(c - '0');
        if (magnitude > (UINT64_MAX - digit) / 10) return std::nullopt;
        magnitude = magnitude * 10 + digit;
    }
    constexpr std::uint64_t positiveLimit = std::uint64_t(INT64_MAX);
    if (negative) {
        if (magnitude > positiveLimit + 1) return std::nullopt;
        return magnitude == positiveLimit + 1 ? INT64_MIN : -std::int64_t(magnitude);
    }
    if (magnitude > positiveLimit) return std::nullopt;
    return std::int64_t(magnitude);
}

std::optional<double> parseDouble(std::optional<std::string_view> text) noexcept {
    if (!text || text->empty()) return std::nullopt;
    const unsigned char first = static_cast<unsigned char>(text->front());
    if (first == ' ' || (first >= '\t' && first <= '\r')) return std::nullopt;
    static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", locale_t(nullptr));
    const std::string copy(*text);
    char* end = nullptr;
    const double value = strtod_l(copy.c_str(), &end, cLocale);
    if (end != copy.c_str() + copy.size()) return std::nullopt;
    return value;
}

std::optional<razad::Color> colorFromAttributes(const razad::XMLAttributes& attributes) {
    if (auto rgb = attributes.get("rgb")) return razad::Color::rgb(razad::text::upperCased(*rgb));
    if (auto theme = parseInteger(attributes.get("theme"))) {
        return razad::Color::theme(*theme, parseDouble(attributes.get("tint")).value_or(0));
    }
    if (auto indexed = parseInteger(attributes.get("indexed"))) return razad::Color::indexed(*indexed);
    if (attributes.get("auto")) return razad::Color::automatic();
    return std::nullopt;
}

std::string freeNumberedPartPath(const std::string& stem, const std::string& extension,
                                 const std::set<std::string>& taken) {
    for (std::int64_t n = 1;; ++n) {
        std::string path = stem + std::to_string(n) + extension;
        if (!taken.count(path)) return path;
    }
}

}  // namespace sheetxlsx
