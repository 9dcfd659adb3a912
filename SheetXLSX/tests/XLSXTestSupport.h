#pragma once

// Shared by the xlsx codec's tests: the committed corpus (tests/data/corpus,
// made by tests/data/make_corpus.sh) and a one-call parse of a part.
#include "RazadUved/Container/ZipArchive.h"
#include "RazadUved/Container/ZipEntryStream.h"
#include "RazadUved/XML/SAXDriver.h"

#include <string>
#include <string_view>

namespace sheetxlsx::testing {

inline std::string corpusPath(std::string_view name) { return std::string(SHEETXLSX_CORPUS_DIR) + "/" + std::string(name); }

inline razad::Bytes bytesOf(std::string_view text) { return razad::Bytes(text.begin(), text.end()); }

inline razad::ZipArchive openCorpus(std::string_view name) {
    return razad::ZipArchive::open(std::make_shared<razad::FileByteSource>(corpusPath(name)));
}

inline std::string corpusPart(std::string_view file, const std::string& part) {
    const razad::Bytes data = openCorpus(file).extract(part);
    return std::string(data.begin(), data.end());
}

// Runs the whole text through the handler; the driver's errors pass through.
template <typename Handler>
Handler& parseText(Handler& handler, std::string_view text, const std::string& path = "test.xml") {
    const razad::Bytes bytes = bytesOf(text);
    razad::SAXDriver::parse(bytes, path, handler);
    return handler;
}

template <typename Handler>
Handler parsed(std::string_view text) {
    Handler handler;
    parseText(handler, text);
    return handler;
}

}  // namespace sheetxlsx::testing
