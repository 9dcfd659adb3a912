/*
 * Copies the store's model ids and selection into the composer at binding time and again on either
 * store signal; a choice made in the composer travels back through the store's setter.
 */
#include "OrvelBramil/ChatInterface/Views/ComposerGatewayBinding.h"

#include "OrvelBramil/Account/GatewayStatusStore.h"
#include "OrvelBramil/ChatInterface/Views/ChatComposer.h"

namespace orvel {

namespace {

void pull(ChatComposer& composer, const GatewayStatusStore& gateway) {
    QStringList ids;
    for (const GatewayModel& model : gateway.pickerModels())
        ids.append(model.id);
    // The list is replaced before the selection is applied, so the selected id meets the new ids,
    // not the old ones.
    composer.setModels(ids);
    composer.setSelectedModelID(gateway.selectedModelID());
}

}  // namespace

void bindComposerToGateway(ChatComposer& composer, GatewayStatusStore& gateway) {
    pull(composer, gateway);
    QObject::connect(&gateway, &GatewayStatusStore::availableModelsChanged, &composer,
                     [&composer, &gateway] { pull(composer, gateway); });
    QObject::connect(&gateway, &GatewayStatusStore::selectedModelIDChanged, &composer,
                     [&composer, &gateway] { pull(composer, gateway); });
    QObject::connect(&composer, &ChatComposer::selectedModelIDChanged, &gateway,
                     [&gateway](const QString& id) { gateway.setSelectedModelID(id); });
}

}  // namespace orvel
