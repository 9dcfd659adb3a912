#pragma once

namespace orvel {

// How a save treats a file that another program changed since the buffer read
// or last wrote it. Apart from DocumentSaveRule.h, so that a buffer's header
// can offer the choice without showing the rule.
enum class SaveMode {
    UnlessChangedOnDisk,  // refuses, and the buffer shows the conflict to the person
    Overwrite,            // the person chose to replace those changes
};

}  // namespace orvel
