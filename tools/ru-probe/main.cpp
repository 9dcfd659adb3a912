// ru-probe: the spreadsheet library from the command line.
//
//   ru-probe zip-list PACKAGE                 entry names, one a line, in the central directory's order
//   ru-probe zip-cat [--stream] PACKAGE NAME  an entry's bytes (--stream: through an entry stream)
//   ru-probe zip-write [--stream] OUT NAME=FILE...
//                                             a package of the given files (--stream: streamed entries),
//                                             written beside OUT and renamed over it once whole, so a
//                                             failed write leaves OUT as it was
//   ru-probe copy IN OUT                      IN opened and saved as OUT, in the format OUT's extension
//                                             names; prints what the conversion lost
//   ru-probe sax FILE [NAME]                  the events of an XML file, or of a package's entry
//                                             read in pieces
//   ru-probe detect FILE                      the format verdict: xlsx, ..., unopenable(KIND), unrecognized
//   ru-probe inspect [--count-cells] FILE     the inspection summary (see README.md)
//   ru-probe cells FILE                       every sheet's cells in reading order (see README.md)
//
// Failures print the library's message and exit with 1; wrong usage exits with 2.
#include "tools/ru-probe/ProbeCells.h"
#include "tools/ru-probe/ProbeEvents.h"
#include "tools/ru-probe/ProbeInspection.h"
#include "tools/ru-probe/WorkbookCopy.h"

#include "RazadUved/Container/ByteSource.h"
#include "RazadUved/Container/ZipArchive.h"
#include "RazadUved/Container/ZipEntryStream.h"
#include "RazadUved/Container/ZipWriter.h"
#include "RazadUved/IO/FormatDetection.h"
#include "RazadUved/IO/SheetError.h"
#include "RazadUved/XML/SAXDriver.h"

#include <cstdio>
#include <exception>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace razad;

constexpr const char* usage =
    "usage: ru-probe zip-list PACKAGE\n"
    "       ru-probe zip-cat [--stream] PACKAGE NAME\n"
    "       ru-probe zip-write [--stream] OUT NAME=FILE...\n"
    "       ru-probe copy IN OUT\n"
    "       ru-probe sax FILE [NAME]\n"
    "       ru-probe detect FILE\n"
    "       ru-probe inspect [--count-cells] FILE\n"
    "       ru-probe cells FILE\n";

struct UsageError {};

void writeOut(ByteView bytes) {
    if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), stdout) != bytes.size()) {
        throw SheetError::ioFailure("cannot write to the standard output");
    }
}

ZipArchive openPackage(const std::string& path) {
    return ZipArchive::open(std::make_shared<FileByteSource>(path));
}

Bytes readWhole(const std::string& path) {
    const FileByteSource source(path);
    return source.data(0, source.count());
}

// Takes a leading "--stream" off the arguments.
bool takeStreamFlag(std::vector<std::string>& args) {
    if (args.empty() || args.front() != "--stream") return false;
    args.erase(args.begin());
    return true;
}

int zipList(const std::vector<std::string>& args) {
    if (args.size() != 1) throw UsageError{};
    const ZipArchive archive = openPackage(args[0]);
    for (const std::string& name : archive.names()) std::printf("%s\n", name.c_str());
    return 0;
}

int zipCat(std::vector<std::string> args) {
    const bool stream = takeStreamFlag(args);
    if (args.size() != 2) throw UsageError{};
    const ZipArchive archive = openPackage(args[0]);
    if (!stream) {
        writeOut(archive.extract(args[1]));
        return 0;
    }
    ZipEntryStream entry = archive.entryStream(args[1]);
    while (auto piece = entry.nextPiece()) writeOut(*piece);
    return 0;
}

int zipWrite(std::vector<std::string> args) {
    const bool stream = takeStreamFlag(args);
    if (args.size() < 2) throw UsageError{};
    // Written beside the file as it is made: it is replaced only by the whole archive.
    ZipFileWriter writer(args[0]);
    try {
        for (std::size_t i = 1; i < args.size(); ++i) {
            const std::size_t equals = args[i].find('=');
            if (equals == std::string::npos || equals == 0) throw UsageError{};
            const std::string name = args[i].substr(0, equals);
            const Bytes data = readWhole(args[i].substr(equals + 1));
            if (stream) {
                writer.beginEntry(name);
                writer.write(data);
                writer.endEntry();
            } else {
                writer.add(name, data);
            }
        }
        writer.finish();
    } catch (...) {
        writer.close();
        throw;
    }
    return 0;
}

int copy(const std::vector<std::string>& args) {
    if (args.size() != 2) throw UsageError{};
    writeOut(asBytes(probe::copyReportText(probe::copyWorkbook(args[0], args[1]))));
    return 0;
}

int sax(const std::vector<std::string>& args) {
    if (args.empty() || args.size() > 2) throw UsageError{};
    probe::ProbeEvents events;
    if (args.size() == 1) {
        SAXDriver::parse(readWhole(args[0]), args[0], events);
    } else {
        const ZipArchive archive = openPackage(args[0]);
        ZipEntryStream entry = archive.entryStream(args[1]);
        SAXDriver::parsePieces(entry, args[1], events);
    }
    writeOut(asBytes(events.finish()));
    return 0;
}

int detect(const std::vector<std::string>& args) {
    if (args.size() != 1) throw UsageError{};
    writeOut(asBytes(FormatProbe::probe(args[0]).description() + "\n"));
    return 0;
}

int inspect(std::vector<std::string> args) {
    InspectOptions options;
    if (!args.empty() && args.front() == "--count-cells") {
        options.countsCells = true;
        args.erase(args.begin());
    }
    if (args.size() != 1) throw UsageError{};
    writeOut(asBytes(probe::inspectionText(probe::inspectFile(args[0], options))));
    return 0;
}

int cells(const std::vector<std::string>& args) {
    if (args.size() != 1) throw UsageError{};
    writeOut(asBytes(probe::cellsOfFile(args[0])));
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    try {
        if (args.empty()) throw UsageError{};
        const std::string command = args.front();
        args.erase(args.begin());
        int status;
        if (command == "zip-list") {
            status = zipList(args);
        } else if (command == "zip-cat") {
            status = zipCat(args);
        } else if (command == "zip-write") {
            status = zipWrite(args);
        } else if (command == "copy") {
            status = copy(args);
        } else if (command == "sax") {
            status = sax(args);
        } else if (command == "detect") {
            status = detect(args);
        } else if (command == "inspect") {
            status = inspect(args);
        } else if (command == "cells") {
            status = cells(args);
        } else {
            throw UsageError{};
        }
        if (std::fflush(stdout) != 0) throw SheetError::ioFailure("cannot write to the standard output");
        return status;
    } catch (const UsageError&) {
        std::fputs(usage, stderr);
        return 2;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "ru-probe: %s\n", error.what());
        return 1;
    }
}
