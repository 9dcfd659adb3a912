#pragma once

#include "RazadUved/Container/Bytes.h"
#include "RazadUved/XML/SAXDriver.h"
#include "RazadUved/XML/SAXHandler.h"

#include <functional>
#include <string>

namespace sheetxlsx {

// Runs one part through a handler, failing as the driver fails: a reader
// given a feed rather than the part's bytes lets the package reader feed it
// piece by piece from the archive, so that a part of a hundred megabytes
// whose records a limit leaves unkept never sits in memory whole.
using PartFeed = std::function<void(razad::SAXHandler& handler)>;

// The feed of bytes already in memory (which must outlive it).
inline PartFeed feedOf(razad::ByteView bytes, const std::string& path) {
    return [bytes, path](razad::SAXHandler& handler) { razad::SAXDriver::parse(bytes, path, handler); };
}

}  // namespace sheetxlsx
