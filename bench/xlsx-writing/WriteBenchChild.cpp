// One measured write of the writing benchmark, in a process of its own:
//   XlsxWriteBenchChild lxw SHAPE OUT    libxlsxwriter writes the shape to OUT
//   XlsxWriteBenchChild copy IN OUT      ru-probe's copy: IN read and written as OUT
// It prints "SECONDS PEAK_KB CPU_SECONDS": its own clock around the write
// (the shape's texts are made before it starts), the process's peak
// resident memory, and the processor time of all its threads over the write
// (the copy compresses on helper threads; libxlsxwriter uses one).
// The peak is read from the process itself, since the rusage of a spawned
// child also counts its parent's size at the spawn.
#include "WritingShapes.h"

#include "tools/ru-probe/WorkbookCopy.h"

#include "../support/PeakMemory.h"

#include <chrono>
#include <cstdio>
#include <exception>
#include <string>

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s lxw SHAPE OUT | copy IN OUT\n", argv[0]);
        return 2;
    }
    const std::string mode = argv[1];
    try {
        std::chrono::steady_clock::time_point start;
        double processorStart = 0;
        if (mode == "lxw") {
            writebench::LibxlsxwriterShape shape(argv[2]);
            processorStart = benchsupport::processorSeconds();
            start = std::chrono::steady_clock::now();
            if (!shape.write(argv[3])) return 1;
        } else if (mode == "copy") {
            processorStart = benchsupport::processorSeconds();
            start = std::chrono::steady_clock::now();
            razad::probe::copyWorkbook(argv[2], argv[3]);
        } else {
            return 2;
        }
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        const double processor = benchsupport::processorSeconds() - processorStart;
        std::printf("%.6f %.0f %.6f\n", seconds, benchsupport::peakResidentKB(), processor);
        return 0;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
}
