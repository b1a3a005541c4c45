#pragma once
#include <memory>

#include "CVTFolderResyncMenu.h"
#include "Platform/ObjectStore/Monitors.h"
#include "ViewKit/Accordion/LUMAccordionView.h"
#include "ViewKit/Base/CVTViewController.h"
#include "ViewKit/Layers/LUMNSViewController.h"

namespace vantor {

class CVTAccount;

// The sidebar: one group per enabled account that is no alias, in the user's order (the unified account first
// while it is enabled), stacked in an accordion whose expanded group is the selected account's. An account
// that comes or goes rebuilds every group. Make it with std::make_shared; main thread.
class CVTFolderViewController : public LUMNSViewController,
                                public LUMAccordionViewProtocol,
                                public CVTViewControllerProtocol,
                                public std::enable_shared_from_this<CVTFolderViewController> {
public:
    ~CVTFolderViewController() override;

    std::shared_ptr<LUMAccordionView> accordion_view;
    std::shared_ptr<os::ListMonitor<CVTAccount>> monitor;
    std::shared_ptr<CVTFolderResyncMenu> resync_menu = std::make_shared<CVTFolderResyncMenu>();

    void post_load_interface() override;
    void reload();
    void appearance_changed() override;

    std::vector<LUMAccordionElementPtr> accordion_elements() override;
    bool is_selected_account_element(const LUMAccordionElementProtocol& element) override;

protected:
    void view_did_load() override;

private:
    int token_ = 0;
    int order_token_ = 0;  // "pref_ordigno"
};

}  // namespace vantor
