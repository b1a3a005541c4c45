#pragma once
// Message parsing reads the search context too, so it lives with the content subsystem.
#include "Content/Parsing/CVTSearchInfo.h"
