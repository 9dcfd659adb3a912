#pragma once

// The peak resident memory of this process so far ("VmHWM" of
// /proc/self/status), in kilobytes; 0 where it cannot be read. A measuring
// child reports it for itself: memory is never given back, so one process
// per run.
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace benchsupport {

inline double peakResidentKB() {
    std::FILE* status = std::fopen("/proc/self/status", "r");
    if (!status)
        return 0;
    char line[256];
    double kilobytes = 0;
    while (std::fgets(line, sizeof line, status)) {
        if (std::strncmp(line, "VmHWM:", 6) == 0) {
            kilobytes = std::strtod(line + 6, nullptr);
            break;
        }
    }
    std::fclose(status);
    return kilobytes;
}

}  // namespace benchsupport
