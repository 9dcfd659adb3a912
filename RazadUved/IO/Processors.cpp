/*
 * Counts the processors in the affinity mask, falling back to the hardware count when the mask
 * cannot be read or is empty.
 */
#include "RazadUved/IO/Processors.h"

#include <sched.h>
#include <thread>

namespace razad {

unsigned availableProcessors() noexcept {
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (sched_getaffinity(0, sizeof allowed, &allowed) == 0) {
        if (const int count = CPU_COUNT(&allowed); count > 0) return unsigned(count);
    }
    // The standard lets this return 0 when the number is unknown.
    const unsigned online = std::thread::hardware_concurrency();
    return online > 0 ? online : 1;
}

}  // namespace razad
