// Feeds arbitrary bytes to every decoder of outside JSON on the account side.
// None may crash; failures are values (nullopt, an empty list) or JsonDecodeError.
#include "OrvelBramil/Account/AccountTypes.h"
#include "OrvelBramil/Account/GatewayStatusStore.h"
#include "OrvelBramil/Account/PersistedSession.h"
#include "OrvelBramil/Foundation/Json.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    if (const auto session = orvel::decodePersistedSession(bytes)) {
        // What was read must survive a write and a second read unchanged.
        const auto again = orvel::decodePersistedSession(orvel::encodePersistedSession(*session));
        if (!again || again->refreshToken != session->refreshToken || again->user != session->user)
            __builtin_trap();
    }
    try {
        (void)orvel::decodeAuthTokenResponse(bytes);
    } catch (const orvel::JsonDecodeError&) {
    }
    (void)orvel::GatewayStatusStore::decodeModels(bytes);
    return 0;
}
