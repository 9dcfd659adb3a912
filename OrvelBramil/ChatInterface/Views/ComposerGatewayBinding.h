#pragma once

#include <QMetaObject>

namespace orvel {

class ChatComposer;
class GatewayStatusStore;

// Keeps the composer's model menu and the gateway status store in step: the
// menu lists the store's picker models, shows its selection, and writes the
// person's choice back into the store (which remembers it). Both must outlive
// the binding's connections; the composer's destruction ends them.
void bindComposerToGateway(ChatComposer& composer, GatewayStatusStore& gateway);

}  // namespace orvel
