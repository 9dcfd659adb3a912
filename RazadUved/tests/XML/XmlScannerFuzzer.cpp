// Parses arbitrary bytes as an XML part, whole and fed in pieces, with
// captures. Only SheetError may come out.
#include "RazadUved/IO/SheetError.h"
#include "RazadUved/XML/PieceFeeder.h"
#include "RazadUved/XML/SAXDriver.h"

#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <optional>

namespace {

class Handler : public razad::SAXHandler {
public:
    void startElement(std::string_view name, const razad::XMLAttributes& attributes) override {
        events += name.size() + attributes.size();
        if (name == "c" || name.size() == 1) captureElement(name.size() == 1);
        if (name == "stop") fail(razad::SheetError::malformedPart("fuzz", "stopped"));
    }
    void characters(std::string_view text) override { events += text.size(); }
    void endElement(std::string_view name) override { events += name.size(); }
    void capturedFragment(std::string_view, std::string_view xml) override { events += xml.size(); }
    std::size_t events = 0;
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
    try {
        razad::SAXDriver::parse(razad::ByteView(data, size), "fuzz", whole);
    } catch (const razad::SheetError&) {
    }
    Handler fed;
    Pieces pieces(data, size, size == 0 ? 1 : 1 + data[0] % 17);
    try {
        razad::PieceFeeder::parse(pieces, "fuzz", fed);
    } catch (const razad::SheetError&) {
    }
    return 0;
}
