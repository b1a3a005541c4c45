#pragma once
#include <gtkmm.h>

#include <memory>

#include "Platform/ObjectStore/ManagedObject.h"

namespace vantor {

// The base of every row of a standard table: a row widget that shows one record. The base shows nothing.
class CVTTableCellView : public Gtk::Box {
public:
    std::shared_ptr<os::ManagedObject> object;
    int row = -1;

    virtual void configure(const std::shared_ptr<os::ManagedObject>&) {}
};

}  // namespace vantor
