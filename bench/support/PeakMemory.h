#pragma once

// The peak resident memory of this process so far ("VmHWM" of
// /proc/self/status), and the memory resident now ("VmRSS"), in kilobytes; 0
// where it cannot be read. A measuring child reports its peak for itself:
// memory is never given back, so one process per run.
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace benchsupport {

inline double statusKB(const char* field) {
    std::FILE* status = std::fopen("/proc/self/status", "r");
    if (!status)
        return 0;
    const std::size_t length = std::strlen(field);
    char line[256];
    double kilobytes = 0;
    while (std::fgets(line, sizeof line, status)) {
        if (std::strncmp(line, field, length) == 0 && line[length] == ':') {
            kilobytes = std::strtod(line + length + 1, nullptr);
            break;
        }
    }
    std::fclose(status);
    return kilobytes;
}

inline double peakResidentKB() { return statusKB("VmHWM"); }
inline double residentKB() { return statusKB("VmRSS"); }

}  // namespace benchsupport
