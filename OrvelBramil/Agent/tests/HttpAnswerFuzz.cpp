// An HTTP answer is outside input: reading it must never crash, and it reads
// the same (status, body, completeness, fault) however its bytes are cut.
#include "OrvelBramil/Agent/HttpAnswerReader.h"

#include <cstdint>
#include <cstdlib>

namespace {

using namespace orvel::agent;

struct Read {
    int status;
    QByteArray body;
    bool complete;
    HttpAnswerReader::Fault fault;
    bool operator==(const Read&) const = default;
};

Read readIn(QByteArrayView bytes, qsizetype piece) {
    HttpAnswerReader reader({512, 64});
    QByteArray body;
    for (qsizetype at = 0; at < bytes.size(); at += piece)
        body += reader.take(bytes.sliced(at, std::min(piece, bytes.size() - at)));
    return {reader.status(), body, reader.bodyComplete(), reader.fault()};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArrayView bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const qsizetype piece = bytes.isEmpty() ? 1 : 1 + qsizetype(uint8_t(bytes.front())) % 17;
    if (!(readIn(bytes, bytes.size() + 1) == readIn(bytes, piece)))
        std::abort();
    return 0;
}
