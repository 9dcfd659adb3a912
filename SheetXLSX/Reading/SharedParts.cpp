#include "SheetXLSX/Reading/SharedParts.h"

#include "RazadUved/Container/OperationCancellation.h"

namespace sheetxlsx {

std::shared_ptr<const razad::Bytes> SharedParts::bytes(const std::string& name) const {
    std::shared_ptr<Entry> entry;
    {
        const std::lock_guard lock(mutex_);
        auto& slot = entries_[name];
        if (!slot) slot = std::make_shared<Entry>();
        entry = slot;
    }
    // One thread extracts while the others that ask for the same part wait;
    // different parts extract at once.
    std::call_once(entry->once, [&] {
        try {
            entry->bytes = std::make_shared<const razad::Bytes>(extract_(name));
        } catch (const razad::CancellationError&) {
            throw;  // not the part's fault: a later ask may extract it
        } catch (...) {
            entry->failure = std::current_exception();
        }
    });
    if (entry->failure) std::rethrow_exception(entry->failure);
    return entry->bytes;
}

}  // namespace sheetxlsx
