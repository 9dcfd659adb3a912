/*
 * Requests Qt's script interpreter through the environment; a variable already set, even empty,
 * stays.
 */
#include "ScrivletCore/Services/ScriptEngines.h"

#include <QtGlobal>

namespace scrivlet {

void interpretScriptsInThisProcess() {
    if (!qEnvironmentVariableIsSet("QV4_FORCE_INTERPRETER"))
        qputenv("QV4_FORCE_INTERPRETER", "1");
}

}  // namespace scrivlet
