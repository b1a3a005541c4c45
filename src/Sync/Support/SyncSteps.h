#pragma once
// The synchronisation composites still name their steps header here; it lives on as EnabledAccounts.h.
#include "Sync/Support/EnabledAccounts.h"
