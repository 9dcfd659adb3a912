#pragma once

#include <QString>

#include <functional>

namespace scrivlet {

// The host's text: read when needed, written after edits.
struct TextBinding {
    std::function<QString()> get;
    std::function<void(const QString&)> set;
};

}  // namespace scrivlet
