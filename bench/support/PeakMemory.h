#pragma once

// The memory and processor time of this process, as a measuring child
// reports them for itself: memory is never given back, so one process per
// run.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/resource.h>

namespace benchsupport {

// A field of /proc/self/status in kilobytes ("VmHWM" the peak resident memory
// so far, "VmRSS" the resident memory now); 0 where it cannot be read.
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

// The processor time of all the threads so far, user and system, in seconds.
inline double processorSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

}  // namespace benchsupport
