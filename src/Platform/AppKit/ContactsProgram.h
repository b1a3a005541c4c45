#pragma once
#include <string>

namespace vantor {

// Opens the desktop's contacts program on the person with this mail (`gnome-contacts --email MAIL`, started
// from an argument list, never a shell). False when no contacts program is installed or it could not start.
bool show_in_contacts_program(const std::string& mail);

}  // namespace vantor
