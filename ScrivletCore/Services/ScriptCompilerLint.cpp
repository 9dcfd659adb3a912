/*
 * Installs a category filter that lets the earlier filter decide first, then switches off one
 * category's warnings.
 */
#include "ScrivletCore/Services/ScriptCompilerLint.h"

#include <QLoggingCategory>

#include <cstring>
#include <mutex>

namespace scrivlet {

namespace {

QLoggingCategory::CategoryFilter previousFilter = nullptr;

void filter(QLoggingCategory* category) {
    // Still null while installFilter runs this over the existing categories, before it returns the
    // earlier filter.
    if (previousFilter)
        previousFilter(category);
    if (std::strcmp(category->categoryName(), "qt.qml.compiler") == 0)
        category->setEnabled(QtWarningMsg, false);
}

}  // namespace

void quietScriptCompilerLint() {
    static std::once_flag once;
    std::call_once(once, [] { previousFilter = QLoggingCategory::installFilter(filter); });
}

}  // namespace scrivlet
