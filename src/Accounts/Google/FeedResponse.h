#pragma once
// A request step's typed face is a typed step: feed() of the operation framework hands its response to the
// next step's field, and a field of another type than the response does not compile.
#include "CVTQueryServiceConnGmailOperation.h"
#include "Core/Operations/CVTBaseOperation.h"
