#pragma once

#include "RazadUved/Container/Bytes.h"

#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace sheetxlsx {

// The parts of one package read that many objects may name, each extracted
// once and its bytes shared by every object made of it: a picture part named
// by a thousand anchors, in the drawings of many sheets, is inflated once and
// held once. A part that fails to extract fails every later ask the same way
// without being extracted again. Thread-safe: the sheet readers of one read
// share one; the bytes live as long as the last holder.
class SharedParts {
public:
    // The extraction the parts go through (with its size limit and checks).
    using Extract = std::function<razad::Bytes(const std::string& name)>;
    explicit SharedParts(Extract extract) : extract_(std::move(extract)) {}
    SharedParts(const SharedParts&) = delete;
    SharedParts& operator=(const SharedParts&) = delete;

    // The part's bytes; throws what its extraction threw.
    std::shared_ptr<const razad::Bytes> bytes(const std::string& name) const;

private:
    struct Entry {
        std::once_flag once;
        std::shared_ptr<const razad::Bytes> bytes;
        std::exception_ptr failure;
    };
    Extract extract_;
    mutable std::mutex mutex_;
    mutable std::map<std::string, std::shared_ptr<Entry>> entries_;
};

}  // namespace sheetxlsx
