/*
 * Provides the application's one composer manager by way of the shared objects.
 */
#include "CVTComposerMacManager.h"

#include "Platform/Foundation/SharedObjects.h"

namespace vantor {

CVTComposerMacManager& CVTComposerMacManager::shared() { return shared_object<CVTComposerMacManager>(); }

}  // namespace vantor
