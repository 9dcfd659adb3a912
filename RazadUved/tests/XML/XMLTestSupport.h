/*
 * Turns a parse into plain text that tests can compare with one string equality. RecordingHandler
 * writes each event as a line, SplitPieces feeds the same bytes in chosen cuts, and parseWhole and
 * parseInPieces run the two ways of parsing and return the recorded lines. Because neighbouring
 * text calls are merged, equal documents give equal strings however they were cut. A handler keeps
 * its lines between parses, so each parse needs a new one.
 */
#pragma once

#include "RazadUved/IO/SheetError.h"
#include "RazadUved/tests/Container/ContainerTestSupport.h"
#include "RazadUved/XML/PieceFeeder.h"
#include "RazadUved/XML/SAXDriver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

namespace razad::testing {

inline std::string readText(const std::filesystem::path& path) {
    // Binary mode keeps line endings as they are in the file. A file that cannot be opened reads
    // as an empty string.
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline std::string escapeEvent(std::string_view text) {
    std::string out;
    for (char c : text) {
        switch (c) {
        // Escaping the backslash as well keeps a written "\n" distinct from a real line feed, and
        // each event stays on one line.
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default: out += c;
        }
    }
    return out;
}

// Records canonical events: "S name k=v ...", "T text" (runs merged), "E name",
// "F name xml" for captured fragments, "R k=v ..." for the root attributes.
class RecordingHandler : public SAXHandler {
public:
    void startElement(std::string_view name, const XMLAttributes& attributes) override {
        // The root attributes are recorded once, at the first element, so the "R" line stands
        // before its "S" line.
        if (!recordedRoot_) {
            recordedRoot_ = true;
            if (recordRoot) {
                std::string line = "R";
                for (const auto& [k, v] : rootAttributes) line += " " + k + "=" + escapeEvent(v);
                lines.push_back(line);
            }
        }
        // Pending text belongs before this tag. Every event other than text flushes first to keep
        // document order.
        flush();
        auto map = attributes.toMap();
        std::string line = "S " + std::string(name);
        for (const auto& [k, v] : map) line += " " + k + "=" + escapeEvent(v);
        lines.push_back(line);
        // The hook runs after the element's line is stored.
        if (onStart) onStart(*this, name);
    }
    void characters(std::string_view text) override {
        text_.append(text);
        // Merging hides how often text arrived, so the calls are counted separately.
        ++characterCalls;
    }
    void endElement(std::string_view name) override {
        flush();
        lines.push_back("E " + std::string(name));
    }
    void capturedFragment(std::string_view name, std::string_view xml) override {
        flush();
        lines.push_back("F " + std::string(name) + " " + escapeEvent(xml));
    }
    void flush() {
        if (!text_.empty()) lines.push_back("T " + escapeEvent(text_));
        text_.clear();
    }
    // Text after the last tag is flushed too, which is why the method is not const. Calling it
    // again gives the same string.
    std::string joined() {
        flush();
        std::string all;
        for (const auto& l : lines) all += l + "\n";
        return all;
    }

    std::vector<std::string> lines;
    std::function<void(RecordingHandler&, std::string_view)> onStart;
    bool recordRoot = false;
    int characterCalls = 0;

private:
    std::string text_;
    bool recordedRoot_ = false;
};

// Hands out the bytes in pieces of the given sizes (the last size repeats).
class SplitPieces final : public XMLPieceSource {
public:
    SplitPieces(std::string bytes, std::vector<std::size_t> sizes) : bytes_(std::move(bytes)), sizes_(std::move(sizes)) {}
    std::optional<Bytes> nextPiece() override {
        if (at_ >= bytes_.size()) return std::nullopt;
        // The index stops at the last size: sizes {10, 7} cut 20 bytes into 10, 7 and 3. The list
        // must not be empty, and its last size must be above zero, or the source would hand out
        // empty pieces without end.
        const std::size_t size = sizes_[std::min(index_, sizes_.size() - 1)];
        ++index_;
        const std::size_t n = std::min(size, bytes_.size() - at_);
        Bytes piece(bytes_.begin() + at_, bytes_.begin() + at_ + n);
        at_ += n;
        return piece;
    }

private:
    std::string bytes_;
    std::vector<std::size_t> sizes_;
    std::size_t at_ = 0;
    std::size_t index_ = 0;
};

inline std::string parseWhole(const std::string& xml, RecordingHandler& handler) {
    SAXDriver::parse(asBytes(xml), "xl/part.xml", handler);
    return handler.joined();
}

inline std::string parseInPieces(const std::string& xml, std::vector<std::size_t> sizes, RecordingHandler& handler,
                                 std::int64_t* largestCarry = nullptr) {
    SplitPieces pieces(xml, std::move(sizes));
    const std::int64_t carry = PieceFeeder::parse(pieces, "xl/part.xml", handler);
    // When the parse throws, this line is not reached and the caller's value stays unchanged.
    if (largestCarry) *largestCarry = carry;
    return handler.joined();
}

}  // namespace razad::testing
