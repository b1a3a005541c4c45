#pragma once
// The composite rules of synchronisation moved to the framework; the enabled-accounts helper stays here.
#include "Sync/Support/EnabledAccounts.h"
