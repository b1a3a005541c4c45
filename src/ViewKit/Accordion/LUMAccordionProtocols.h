#pragma once
#include <memory>
#include <string>
#include <vector>

#include "ViewKit/Layers/LUMViewController.h"
#include "ViewKit/Table/LUMTableView.h"

namespace vantor {

class LUMAccordionElementProtocol;
class LUMAccordionElementWrapper;

// What an element asks of its accordion: to be the expanded one (its header was clicked).
class LUMAccordionElementEventProtocol {
public:
    virtual ~LUMAccordionElementEventProtocol() = default;
    virtual void expand_element(LUMAccordionElementProtocol& element) = 0;
};

// One element of an accordion: a controller whose root view the accordion places, with a header strip
// (`button`) and a body table under it.
class LUMAccordionElementProtocol : public LUMViewController {
public:
    std::weak_ptr<LUMAccordionElementWrapper> wrapper_delegatex;
    std::weak_ptr<LUMAccordionElementEventProtocol> event_delegatex;
    std::shared_ptr<LUMView> button;
    std::shared_ptr<LUMTableView> table_view;

    // Lays out the header and the body for the element's frame (animating its rows when asked).
    virtual void layout_expanded(bool upward, bool animated, double x, double y, double width, double height,
                                 double duration) = 0;
    // Selects the element's current item in its body again.
    virtual void select_current_folder() = 0;
    virtual std::string description() const { return "element"; }
};

using LUMAccordionElementPtr = std::shared_ptr<LUMAccordionElementProtocol>;

// The accordion's delegate: the elements, in order, and which one to expand on a reload.
class LUMAccordionViewProtocol {
public:
    virtual ~LUMAccordionViewProtocol() = default;
    virtual std::vector<LUMAccordionElementPtr> accordion_elements() = 0;
    virtual bool is_selected_account_element(const LUMAccordionElementProtocol& element) = 0;
};

// An element in its place in the accordion; the element reads whether it is expanded here.
class LUMAccordionElementWrapper {
public:
    explicit LUMAccordionElementWrapper(LUMAccordionElementPtr e) : element(std::move(e)) {}
    LUMAccordionElementPtr element;
    bool expanded_accorddion = false;
    std::string description() const { return "LUMAccordionElementWrapper " + element->description(); }
};

}  // namespace vantor
