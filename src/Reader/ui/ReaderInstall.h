#pragma once
#include <gtkmm.h>

#include <memory>

namespace vantor::reader {

// The reader's pane for the main window: a reader controller listening to the account manager's selection,
// as its widget; the pointer keeps the controller alive and stops its listening when released.
std::shared_ptr<Gtk::Widget> make_reader_pane();

}  // namespace vantor::reader
