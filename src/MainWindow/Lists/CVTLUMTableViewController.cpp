/*
 * Connects a table in a layer host to a list monitor. Loading the view places the table, and
 * setup_monitor makes the monitor and its updater, becomes the table's delegate and reloads. From
 * then on the table asks for its row count and row views, which are answered from the monitor's
 * current list, while changes arrive through the updater. The table is made on first use, so
 * either step may come first.
 */
#include "CVTLUMTableViewController.h"

#include "Core/Utilities/TypeNames.h"
#include "ViewKit/Access/AccessibleWidget.h"
#include "Platform/Foundation/MainQueue.h"
#include "Platform/Layers/Transaction.h"

namespace vantor {

CVTLUMTableViewController::~CVTLUMTableViewController() {
    // The updater observes the monitor: it goes first.
    monitor_updater.reset();
}

const std::shared_ptr<LUMTableView>& CVTLUMTableViewController::get_table_view() {
    if (!table_view_) {
        table_view_ = lum_make<LUMTableView>();
        table_view_->set_name("table");
        table_view_->row_height = 60.0;
        table_view_->set_autoresizing_mask(layers::autoresize_width_sizable | layers::autoresize_height_sizable);
    }
    return table_view_;
}

const std::shared_ptr<os::ListMonitorBase>& CVTLUMTableViewController::get_monitor() {
    if (!monitor_) monitor_ = make_monitor();
    return monitor_;
}

void CVTLUMTableViewController::view_did_load() {
    LUMNSViewController::view_did_load();
    accessible::set_role(*hosting_view(), GTK_ACCESSIBLE_ROLE_LIST);
    accessible::set_label(*hosting_view(), accessible_name());
    setup_table();
}

std::shared_ptr<LUMLabelView> add_cell_label(LUMView& cell, double font_size) {
    auto field = lum_make<LUMLabelView>();
    field->text_layer->set_font_size(font_size);
    field->text_layer->set_truncation_mode(layers::TextTruncation::end);
    cell.add_sub_view(field);
    return field;
}

void CVTLUMTableViewController::add_button_bar(Gtk::Box& bar) {
    // The cast is to a reference, so a root view that is not a Gtk::Box throws std::bad_cast here.
    auto& root = dynamic_cast<Gtk::Box&>(view());
    root.set_orientation(Gtk::Orientation::VERTICAL);
    if (auto* host = hosting_view()) {
        host->set_margin_top(20);
        host->set_margin_start(20);
        host->set_margin_end(20);
    }
    bar.set_size_request(-1, 40);
    bar.set_margin_start(20);
    bar.set_margin_end(20);
    root.append(bar);
}

void CVTLUMTableViewController::setup_table() {
    auto& table = get_table_view();
    {
        layers::ScopedTransaction quiet(true);
        table->set_frame(my_host_layer->bounds());
    }
    my_host_layer->add_sub_view(table);
    // The arrows select rows from the start, not only after a click: a command on the selected row (the actions
    // window's Delete) is then reached by the keyboard alone.
    set_my_first_responder(table);
}

void CVTLUMTableViewController::setup_monitor() {
    monitor_ = make_monitor();
    // The old updater holds its own pointer to the old monitor, so it can still remove its
    // observer although monitor_ already names the new one. Resetting it before the check also
    // leaves no updater behind when make_monitor returns null.
    monitor_updater.reset();
    if (monitor_) {
        monitor_updater = std::make_unique<CVTLUMTableMonitorUpdater>(get_table_view(), monitor_, updater_name(),
                                                                      weak_from_this(), 0);
    }
    get_table_view()->table_delegatex = weak_from_this();
    reload_table();
}

LUMRowObjectPtr CVTLUMTableViewController::row_object_at(int row) {
    // Valid rows run from 0 to count - 1: with three records, row 3 and row -1 both give null.
    if (!monitor_ || row < 0 || std::size_t(row) >= monitor_->count()) return nullptr;
    auto record = monitor_->record_at(std::size_t(row));
    return record ? row_object(record) : nullptr;
}

void CVTLUMTableViewController::reload_table() { get_table_view()->reload_from_scratch(); }

void CVTLUMTableViewController::appearance_changed() {
    LUMNSViewController::appearance_changed();
    // Every row is drawn again in the new appearance, once the change has reached all layers; the selection and
    // the scroll offset stay, so the reader keeps its thread.
    std::weak_ptr<CVTLUMTableViewController> weak = weak_from_this();
    // The queued call holds the controller weakly, so closing the window before it runs makes it
    // do nothing.
    main_queue::async([weak] {
        if (auto self = weak.lock()) self->get_table_view()->redraw_rows();
    });
}

int CVTLUMTableViewController::number_of_rows(LUMTableView&) { return monitor_ ? int(monitor_->count()) : 0; }

RowViewPtr CVTLUMTableViewController::row_view_for_row(LUMTableView& table, int row) {
    auto view = table.get_unused_row(row);
    // The object is set even when it is null, so a view handed out again does not keep the object
    // it showed before.
    view->set_object(row_object_at(row));
    return view;
}

// typeid of the dereferenced object gives its runtime type, so a subclass's batches carry the
// subclass's description.
std::string CVTLUMTableViewController::updater_identifier() { return object_description(this, typeid(*this)); }

}  // namespace vantor
