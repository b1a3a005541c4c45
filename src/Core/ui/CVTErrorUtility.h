#pragma once
#include "Core/Errors/CVTError.h"

namespace Gtk {
class Window;
}

namespace vantor {

// Shows errors to the user: an alert titled with the display name whose text is the error's description,
// attached to the given window when it is on screen, otherwise application-modal. Callable from any thread;
// the alert appears later on the main queue, in call order.
class CVTErrorUtility {
public:
    static void show_error(const CVTError& error, Gtk::Window* window = nullptr);
};

// Adopted by the classes that present errors (the editor page's controller on its own window, the attachment
// and composer managers without one).
class CVTErrorProtocol {
public:
    virtual ~CVTErrorProtocol() = default;
    virtual void show_error(const CVTError& error) = 0;
};

}  // namespace vantor
