#pragma once
// The error type lives with the foundation so the request layer below the core can carry it.
#include "Platform/Foundation/CVTError.h"
