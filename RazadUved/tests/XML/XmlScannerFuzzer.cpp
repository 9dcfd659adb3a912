// Parses arbitrary bytes as an XML part, whole and fed in pieces, with
// captures. Only SheetError may come out, and a part that parses whole gives
// the same events fed in pieces.
#include "RazadUved/IO/SheetError.h"
#include "RazadUved/XML/PieceFeeder.h"
#include "RazadUved/XML/SAXDriver.h"

#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <optional>
#include <string_view>

namespace {

// Folds every event into a hash, so that two parses can be compared.
class Handler : public razad::SAXHandler {
public:
    void startElement(std::string_view name, const razad::XMLAttributes& attributes) override {
        add('S', name);
        for (const auto& [key, value] : attributes) {
            add('K', key);
            add('V', value);
        }
        if (name == "c" || name.size() == 1) captureElement(name.size() == 1);
        if (name == "stop") fail(razad::SheetError::malformedPart("fuzz", "stopped"));
    }
    void characters(std::string_view text) override { add('T', text); }
    void endElement(std::string_view name) override { add('E', name); }
    void capturedFragment(std::string_view name, std::string_view xml) override {
        add('F', name);
        add('X', xml);
    }
    std::uint64_t events = 14695981039346656037u;

private:
    void add(char kind, std::string_view text) {
        mix(static_cast<unsigned char>(kind));
        for (const char c : text) mix(static_cast<unsigned char>(c));
        mix(0x100 + text.size());
    }
    void mix(std::uint64_t value) { events = (events ^ value) * 1099511628211u; }
};

class Pieces : public razad::XMLPieceSource {
public:
    Pieces(const std::uint8_t* data, std::size_t size, std::size_t step) : data_(data), size_(size), step_(step) {}
    std::optional<razad::Bytes> nextPiece() override {
        if (at_ >= size_) return std::nullopt;
        const std::size_t n = std::min(step_, size_ - at_);
        razad::Bytes piece(data_ + at_, data_ + at_ + n);
        at_ += n;
        return piece;
    }

private:
    const std::uint8_t* data_;
    std::size_t size_, step_, at_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Handler whole;
    bool wholeParsed = false;
    try {
        razad::SAXDriver::parse(razad::ByteView(data, size), "fuzz", whole);
        wholeParsed = true;
    } catch (const razad::SheetError&) {
    }
    Handler fed;
    Pieces pieces(data, size, size == 0 ? 1 : 1 + data[0] % 20);
    bool fedParsed = false;
    try {
        razad::PieceFeeder::parse(pieces, "fuzz", fed);
        fedParsed = true;
    } catch (const razad::SheetError&) {
    }
    // The engine is chosen from the part's first bytes however they are cut.
    // Behind a UTF-8 mark a legacy declaration is repaired whole and refused
    // piece-fed: such parts are left out.
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const bool markedAndDeclared =
        text.rfind("\xEF\xBB\xBF", 0) == 0 && text.find("encoding") != std::string_view::npos;
    if (wholeParsed && !markedAndDeclared && (!fedParsed || fed.events != whole.events)) __builtin_trap();
    return 0;
}
