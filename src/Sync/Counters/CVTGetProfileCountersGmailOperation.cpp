/*
 * Builds the profile request; it needs no input, so nothing is checked first.
 */
#include "CVTGetProfileCountersGmailOperation.h"

#include "Platform/Google/GmailRequests.h"

namespace vantor {

GoogleQuery CVTGetProfileCountersGmailOperation::build_query() { return gmail::get_profile(); }

}  // namespace vantor
