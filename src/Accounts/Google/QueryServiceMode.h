#pragma once

namespace vantor {

// Which Google service a request operation uses.
enum class query_service_mode { service_gmail = 0, service_calendar = 1 };

}  // namespace vantor
