/*
 * Looks the group up on each call, so it follows the current services.
 */
#include "CVTAccountsHooks.h"

namespace vantor {

CVTAccountsHooks& CVTAccountsHooks::shared() { return Services::current().hooks<CVTAccountsHooks>(); }

}  // namespace vantor
