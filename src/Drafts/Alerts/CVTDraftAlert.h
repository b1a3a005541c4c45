#pragma once
#include <functional>
#include <string>
#include <vector>

namespace vantor {

// A warning alert of the drafts: its title, its text and its buttons, the first being the default.
struct CVTDraftAlert {
    std::string title;
    std::string text;
    std::vector<std::string> buttons;
};

// Shows alerts: the application's GtkMessageDialog, or a test's recording presenter. present is called on the
// main queue; the answer (the index of the chosen button, `closed` when the alert is closed without one)
// comes later, on the main queue, exactly once.
class CVTDraftAlertPresenter {
public:
    static constexpr int closed = -1;
    virtual ~CVTDraftAlertPresenter() = default;
    virtual void present(const CVTDraftAlert& alert, std::function<void(int)> answer) = 0;
};

}  // namespace vantor
