#include "CVTAccountsHooks.h"

namespace vantor {

CVTAccountsHooks& CVTAccountsHooks::shared() {
    static auto* hooks = new CVTAccountsHooks();
    return *hooks;
}

}  // namespace vantor
