/*
 * Turns parser callbacks into one text line per event. Character data is held in text_ until an
 * element starts or ends, or finish is called, so text delivered in pieces, such as "a" then "b",
 * comes out as the single line "T ab".
 */
#include "tools/ru-probe/ProbeEvents.h"

#include "RazadUved/XML/XMLAttributes.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace razad::probe {

void appendEscaped(std::string& out, std::string_view text) {
    for (const char c : text) {
        switch (c) {
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default: out += c;
        }
    }
}

void ProbeEvents::startElement(std::string_view name, const XMLAttributes& attributes) {
    flush();
    // Sorting makes the output independent of the order in which attributes were written.
    std::vector<std::pair<std::string_view, std::string_view>> sorted(attributes.begin(), attributes.end());
    std::sort(sorted.begin(), sorted.end());
    out_ += "S ";
    out_ += name;
    for (const auto& [key, value] : sorted) {
        out_ += ' ';
        out_ += key;
        out_ += '=';
        appendEscaped(out_, value);
    }
    out_ += '\n';
}

void ProbeEvents::endElement(std::string_view name) {
    flush();
    out_ += "E ";
    out_ += name;
    out_ += '\n';
}

void ProbeEvents::flush() {
    if (text_.empty()) return;
    out_ += "T ";
    appendEscaped(out_, text_);
    out_ += '\n';
    text_.clear();
}

const std::string& ProbeEvents::finish() {
    // Writes out text still pending after the last element; a repeated call adds nothing.
    flush();
    return out_;
}

}  // namespace razad::probe
