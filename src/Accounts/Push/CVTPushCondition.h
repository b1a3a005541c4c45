#pragma once
// The account conditions are stored values and live with the store's enumerations.
#include "Store/Enumerations/AccountConditions.h"
