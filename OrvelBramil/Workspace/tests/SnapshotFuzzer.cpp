// libFuzzer entry: any bytes as "workspace.json". Reading never crashes, and
// whatever the salvaging reader keeps writes back to a file the strict reader
// reads to the same snapshot.
#include "OrvelBramil/Foundation/Json.h"
#include "OrvelBramil/Workspace/WorkspaceSnapshot.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    try {
        orvel::WorkspaceSnapshot::decode(bytes);
    } catch (const orvel::JsonDecodeError&) {
    }
    try {
        const auto salvaged = orvel::WorkspaceSnapshot::decodeSalvaging(bytes);
        if (!(orvel::WorkspaceSnapshot::decode(salvaged.snapshot.encode()) == salvaged.snapshot))
            std::abort();
    } catch (const orvel::JsonDecodeError&) {
    }
    return 0;
}
