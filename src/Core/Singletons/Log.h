#pragma once
// The log functions live with the foundation so that every layer can log; the logger of this folder is
// their output.
#include "Platform/Foundation/Log.h"
