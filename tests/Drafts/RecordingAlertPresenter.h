#pragma once
// Alerts as a test sees them: each one recorded, answered later on the main queue with the button the test
// chose for its title (the first when none was chosen).
#include <map>
#include <string>
#include <vector>

#include "Drafts/Alerts/CVTDraftAlert.h"
#include "Platform/Foundation/MainQueue.h"

namespace vantor::test {

class RecordingAlertPresenter : public CVTDraftAlertPresenter {
public:
    std::map<std::string, int> answers;  // title -> button index
    std::vector<CVTDraftAlert> shown;

    void present(const CVTDraftAlert& alert, std::function<void(int)> answer) override {
        shown.push_back(alert);
        auto chosen = answers.contains(alert.title) ? answers.at(alert.title) : 0;
        main_queue::async([answer = std::move(answer), chosen] { answer(chosen); });
    }
    std::vector<std::string> titles() const {
        std::vector<std::string> out;
        for (const auto& alert : shown) out.push_back(alert.title);
        return out;
    }
};

}  // namespace vantor::test
