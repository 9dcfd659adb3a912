#pragma once

namespace razad {

// How many processors the calling thread may run on: those of its affinity
// mask (set by taskset or a container's cpuset, and inherited by the helpers
// it starts), else those online; at least one. The library sizes its helper
// threads by it, since threads beyond it only take turns on the same
// processors, each with its own buffers. Thread-safe.
unsigned availableProcessors() noexcept;

}  // namespace razad
