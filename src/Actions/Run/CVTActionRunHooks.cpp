/*
 * Looks the hook group up in the current services on each call.
 */
#include "CVTActionRunHooks.h"

namespace vantor {

CVTActionRunHooks& CVTActionRunHooks::shared() { return Services::current().hooks<CVTActionRunHooks>(); }

}  // namespace vantor
