// One measured write of the writing benchmark, in a process of its own:
//   XlsxWriteBenchChild lxw SHAPE OUT    libxlsxwriter writes the shape to OUT
//   XlsxWriteBenchChild copy IN OUT      ru-probe's copy: IN read and written as OUT
// It prints "SECONDS PEAK_KB": its own clock around the write (the shape's
// texts are made before it starts) and the process's peak resident memory.
// The peak is read from the process itself, since the rusage of a spawned
// child also counts its parent's size at the spawn.
#include "WritingShapes.h"

#include "tools/ru-probe/WorkbookCopy.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <exception>
#include <fstream>
#include <string>

namespace {

long peakKilobytes() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s lxw SHAPE OUT | copy IN OUT\n", argv[0]);
        return 2;
    }
    const std::string mode = argv[1];
    try {
        std::chrono::steady_clock::time_point start;
        if (mode == "lxw") {
            writebench::LibxlsxwriterShape shape(argv[2]);
            start = std::chrono::steady_clock::now();
            if (!shape.write(argv[3])) return 1;
        } else if (mode == "copy") {
            start = std::chrono::steady_clock::now();
            razad::probe::copyWorkbook(argv[2], argv[3]);
        } else {
            return 2;
        }
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        std::printf("%.6f %ld\n", seconds, peakKilobytes());
        return 0;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
}
