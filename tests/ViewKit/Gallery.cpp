// The view kit's gallery: every layer control and base control, and the table (10,000 rows), the outline and the
// accordion, in the light and the dark appearance, side by side, for comparing by eye. --appearance light|dark
// shows one pane; --screenshot FILE writes a PNG of the window once it is drawn, prints what each pane's lists
// hold and quits.
#include <gtkmm.h>
#include <gtkmm/init.h>

#include <cstdio>
#include <cstring>
#include <iostream>

#include "Platform/Layers/Transaction.h"
#include "GalleryLists.h"
#include "RenderCapture.h"
#include "ViewKit/Base/CVTToggleButton.h"
#include "ViewKit/Base/ViewExtensions.h"
#include "ViewKit/CVTColorManager.h"
#include "ViewKit/Controls/LUMButtonView.h"
#include "ViewKit/Controls/LUMDragView.h"
#include "ViewKit/Glyphs/StyleKitName.h"
#include "ViewKit/Layers/LUMNSViewController.h"

using namespace vantor;

namespace {

// Draws one glyph into a temporary cairo group and uses the result only as a mask, so just the
// glyph's shape reaches the image and its own black does not. The bool white converts to 1.0 or
// 0.0 for all three channels, giving pure white or pure black.
std::shared_ptr<layers::Image> glyph(bool search, bool white, double size = 24) {
    return layers::Image::draw({size, size}, 2, [&](cairo_t* cr) {
        cairo_push_group(cr);
        search ? StyleKitName::drawSearchWithFrame(cr, {0, 0, size, size}, StyleKitName::ResizingBehavior::aspect_fit)
               : StyleKitName::drawMenuWithFrame(cr, {0, 0, size, size}, StyleKitName::ResizingBehavior::aspect_fit);
        // cairo_pop_group() hands over a pattern that this function then owns, so it has to be
        // destroyed once the mask is painted.
        cairo_pattern_t* mask = cairo_pop_group(cr);
        cairo_set_source_rgb(cr, white, white, white);  // the glyphs are black: recolour through their shape
        cairo_mask(cr, mask);
        cairo_pattern_destroy(mask);
    });
}

// One appearance of the gallery with its own palette, views and list data. It has to be owned by a
// shared_ptr, and build() has to run once before report(), which reads the list views without a
// null check.
class GalleryPane : public LUMNSViewController, public LUMPopUpButtonViewProtocol,
                    public std::enable_shared_from_this<GalleryPane> {
public:
    explicit GalleryPane(bool dark) : dark_(dark) {}

    // Fills the pane from top to bottom with y as a running cursor that each row advances. The
    // swatches end up at y 246 and the lists at 286, so the lists' lower edge is at 286 + 330 =
    // 616, inside the 800 high window.
    void build() {
        // Called for its effect, with the result dropped: it comes first because the next lines
        // use hosting_view() and my_host_layer. main() calls it again to get the widget.
        view();
        // Forcing the appearance lets a light and a dark pane stand in one window, whatever the
        // desktop uses.
        hosting_view()->set_forced_appearance(dark_);
        // Clears the appearance provider of this palette, then picks the colours from dark_ alone.
        // palette_ is the pane's own object and not the shared manager, so the two panes do not
        // disturb each other.
        palette_.dark = nullptr;
        dark_ ? palette_.set_dark_colors() : palette_.set_light_colors();
        // Stays in force until build() returns, so it also spans build_lists() and the closing
        // dark_mode_changed().
        layers::ScopedTransaction quiet(true);
        auto& host = *my_host_layer;
        double y = 16;
        title_ = label(host, dark_ ? "Dark" : "Light", 16, 12, y, 300, 22, true);
        y += 36;

        auto standard = lum_make<LUMButtonView>();
        host.add_sub_view(standard);
        standard->get_label()->text_layer->set_string("Standard");
        standard->set_frame({16, y, 110, 30});
        standard->set_corner_radius(6);
        standard->set_border_width(1);
        standard->enable_hover = true;
        // The cast holds because this block is installed on a LUMButtonView only.
        standard->hover_block = [](LUMOverView& v, bool on) { static_cast<LUMButtonView&>(v).highlight_overlay(on); };
        buttons_.push_back(standard);

        auto toggle = lum_make<LUMButtonView>();
        host.add_sub_view(toggle);
        toggle->type = button_type::toggle;
        toggle->image = glyph(false, dark_);
        toggle->alternate_image = glyph(true, dark_);
        toggle->get_image_view()->set_contents_gravity(layers::ContentsGravity::resize_aspect);
        toggle->set_frame({136, y, 40, 30});
        toggle->status = button_status::on;
        // Comes after both images, the gravity and the frame are set, and takes the value just
        // stored in status, so the field and the picture agree.
        toggle->render_status(button_status::on);
        buttons_.push_back(toggle);

        auto disabled = lum_make<LUMButtonView>();
        host.add_sub_view(disabled);
        disabled->get_label()->text_layer->set_string("Disabled");
        disabled->set_frame({186, y, 100, 30});
        disabled->enabled = false;
        disabled->set_opacity(0.5);
        disabled->set_border_width(1);
        disabled->set_corner_radius(6);
        buttons_.push_back(disabled);
        y += 44;

        auto popup = lum_make<LUMPopUpButtonView>();
        host.add_sub_view(popup);
        popup->get_label()->text_layer->set_string("Pop-up ▾");
        popup->set_frame({16, y, 110, 30});
        popup->set_border_width(1);
        popup->set_corner_radius(6);
        // shared_from_this() throws std::bad_weak_ptr if no shared_ptr owns the pane, which is why
        // this wiring sits in build() and not in the constructor.
        popup->popupbtn_delegatex = std::static_pointer_cast<LUMPopUpButtonViewProtocol>(shared_from_this());
        buttons_.push_back(popup);

        auto over = lum_make<LUMOverView>();
        host.add_sub_view(over);
        over->set_frame({136, y, 150, 30});
        over->set_corner_radius(15);
        over->enable_hover = true;
        // The colours are read at each call and not when the block is installed. Leaving the view
        // restores fill(), the same background that dark_mode_changed() gives it. The block holds
        // a plain pointer to the pane, which main() keeps in controllers until the loop has ended.
        over->hover_block = [this](LUMOverView& v, bool on) { v.set_background_color(on ? accent() : fill()); };
        overs_.push_back(over);
        // A child of the hover view, so the position is relative to that view: 7 above, 16 of text
        // and 7 below make up its height of 30.
        label(*over, "Hover me", 12, 10, 7, 130, 16, false);
        y += 44;

        label(host, "Label: the quick brown fox jumps over the lazy dog", 13, 16, y, 280, 18, false);
        y += 22;
        auto rich = label(host, "", 13, 16, y, 280, 18, false);
        rich->text_layer->set_attributed_markup("<b>Attributed</b> <i>text</i> <span foreground='#e8336b'>layer</span>");
        rich->custom_color = true;
        // Kept so that dark_mode_changed() can colour it from the palette; the plain label above
        // is not kept and gets no colour there.
        rich_ = rich;
        y += 28;

        auto image = lum_make<LUMImageView>();
        host.add_sub_view(image);
        image->set_frame({16, y, 40, 40});
        image->set_contents(glyph(true, dark_, 40));
        auto dark_image = lum_make<LUMDarkModeImageView>();
        dark_image->image = glyph(false, false, 40);
        dark_image->darkmode_image = glyph(false, true, 40);
        host.add_sub_view(dark_image);
        dark_image->set_frame({66, y, 40, 40});
        // Called by hand once both images are set and the view is in the tree, because
        // add_sub_view() is what hands the host's appearance down to it.
        dark_image->dark_mode_changed();

        auto track = lum_make<LUMView>();
        host.add_sub_view(track);
        // Centred on the 40 high images to its left: 10 + 20 + 10.
        track->set_frame({126, y + 10, 160, 20});
        track->set_corner_radius(10);
        tracks_.push_back(track);
        auto knob = lum_make<LUMDragView>();
        knob->drag_type = lum_drag::horizontal;
        track->add_sub_view(knob);
        // The frame is in the track's coordinates. At 20 by 20 the knob fills the track's height,
        // and a radius of 10 makes it a circle.
        knob->set_frame({0, 0, 20, 20});
        knob->set_corner_radius(10);
        knob->set_background_color(accent());
        knob->set_shadow_opacity(0.4);
        knob->set_shadow_radius(2);
        y += 56;

        // The palette's named colours.
        const CVTColor* swatches[] = {&palette_.subject, &palette_.subjectUnselected, &palette_.accent, &palette_.folder_background,
                                      &palette_.folder_text, &palette_.action_background, &palette_.folder_selection,
                                      &palette_.orange, &palette_.sfondo_Cella_X, &palette_.lightGray};
        double x = 16;
        // Ten squares of 24 with gaps of 4 run from x 16 to 16 + 9 * 28 + 24 = 292. Their colours
        // are read once here; dark_mode_changed() does not touch them.
        for (auto* color : swatches) {
            auto swatch = lum_make<LUMView>();
            host.add_sub_view(swatch);
            swatch->set_frame({x, y, 24, 24});
            swatch->set_corner_radius(4);
            swatch->set_border_width(0.5);
            swatch->set_border_color(layers::Color::white(0.5));
            swatch->set_background_color(color->layer_color());
            x += 28;
        }
        build_lists(host, y + 40);
        // Runs last because it colours the views collected in buttons_, overs_ and tracks_, which
        // get their resting backgrounds only there.
        dark_mode_changed();
    }

    // The table, the outline and the accordion side by side.
    void build_lists(LUMView& host, double y) {
        gallery::ListColors colors{palette_.subject.layer_color(), palette_.accent.layer_color().with_alpha(0.35),
                                   palette_.folder_background.layer_color(), palette_.sfondoX.layer_color()};
        const double height = 330, width = 146;
        // Both delegates need their colours before the reloads below, since they pass them to the
        // rows as these are filled. The accounts get theirs through the constructor.
        long_list_->colors = folders_->colors = colors;
        table_ = lum_make<LUMTableView>();
        table_->row_height = 24;
        table_->allow_multiple_selection = true;
        table_->table_delegatex = long_list_;
        outline_ = lum_make<LUMOutlineView>();
        outline_->row_height = 24;
        outline_->outline_delegatex = folders_;
        accordion_ = lum_make<LUMAccordionView>();
        // Naming the pair type once lets three different view classes share the loop as
        // LUMViewPtr. The columns start at 16, 170 and 324, and the last ends at 470, within the
        // 480 that main() allows each pane.
        for (auto& [view, x] : {std::pair<LUMViewPtr, double>{table_, 16}, {outline_, 16 + width + 8}, {accordion_, 16 + 2 * (width + 8)}}) {
            view->set_frame({x, y, width, height});
            view->set_border_width(0.5);
            view->set_border_color(palette_.subjectUnselected.layer_color());
            host.add_sub_view(view);
        }
        // Frame, row height and delegate must be in place by now: 330 / 24 means about 14 rows in
        // sight, and GalleryTests expects between 11 and 59 row views for the 10,000 rows.
        table_->reload_from_scratch();
        outline_->reload_from_scratch();
        for (int i = 0; i < 3; ++i) {
            accounts_->elements.push_back(
                std::make_shared<gallery::AccountElement>("account" + std::to_string(i + 1) + "@example.com", 6 + 3 * i, colors));
        }
        // Set after the three elements, with 6, 9 and 12 folders, have been added, because
        // accordion_elements() returns a copy of the vector as it is when asked.
        accordion_->accordion_delegatex = accounts_;
        accordion_->reload_elements();
    }

    // What the lists hold, for the gallery's test.
    void report() const {
        // GalleryTests reads this line back with sscanf(), so its wording and the order of its
        // numbers must change in both places together.
        std::printf("%s: table rows %d views %zu; outline rows %d; accordion elements %zu expanded %d\n", dark_ ? "dark" : "light",
                    table_->number_of_rows, table_->row_views.size(), outline_->number_of_rows, accordion_->element_wrappers.size(),
                    accordion_->expanded_index);
    }

    // The base controls of GTK windows, under the layer pane.
    Gtk::Widget& gtk_row() {
        // Managed widgets belong to the container they are put in, so the caller has to append the
        // returned row. Each call builds a new one.
        auto* row = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 8);
        row->set_margin(8);
        auto* toggle = Gtk::make_managed<CVTToggleButton>();
        // The true makes Glib::wrap() take a reference of its own instead of adopting the one
        // behind the returned pointer. The temporary image lasts only until the end of this
        // statement.
        toggle->on_image = Glib::wrap(layers::LayerRenderer::texture_for(*glyph(false, false)), true);
        toggle->off_image = Glib::wrap(layers::LayerRenderer::texture_for(*glyph(true, false)), true);
        // The GTK row follows the desktop theme, not the pane's appearance.
        toggle->set_state(1);
        toggle->set_size_request(40, 30);
        row->append(*toggle);
        auto* field = make_label_text_field();
        field->set_text("Label field that truncates at its end");
        // The text has 37 characters, so a limit of 20 makes the truncation visible.
        field->set_max_width_chars(20);
        row->append(*field);
        auto* spinner = Gtk::make_managed<Gtk::Spinner>();
        row->append(*spinner);
        set_spinner_running(*spinner, true);
        return *row;
    }

    // Applies the palette to the kept views. It may run before build() has made them, hence the
    // null checks. The palette itself was fixed from dark_ in build(), so another call sets the
    // same colours again and does not switch the appearance.
    void dark_mode_changed() override {
        if (!my_host_layer) return;
        my_host_layer->set_background_color(palette_.sfondoX.layer_color());
        for (auto& b : buttons_) {
            b->set_border_color(palette_.subjectUnselected.layer_color());
            b->set_background_color(fill());
        }
        for (auto& o : overs_) o->set_background_color(fill());
        for (auto& t : tracks_) t->set_background_color(fill());
        if (title_) title_->text_layer->set_foreground_color(palette_.accent.layer_color());
        if (rich_) rich_->text_layer->set_foreground_color(palette_.subject.layer_color());
    }

    Glib::RefPtr<Gio::MenuModel> menu_for_popup_button(LUMPopUpButtonView&) override {
        auto menu = Gio::Menu::create();
        // The items are only there to show the menu: nothing here adds an action called app.none
        // for them to start.
        menu->append("First", "app.none");
        menu->append("Second", "app.none");
        return menu;
    }

private:
    layers::Color fill() const { return palette_.folder_background.layer_color(); }
    layers::Color accent() const { return palette_.accent.layer_color().with_alpha(0.6); }

    // Adds a label to parent, in the parent's coordinates, and returns it so that the caller can
    // keep it for later recolouring. It sets no colour.
    std::shared_ptr<LUMLabelView> label(LUMView& parent, const std::string& text, double size, double x, double y, double w,
                                        double h, bool bold) {
        auto l = lum_make<LUMLabelView>();
        parent.add_sub_view(l);
        l->set_frame({x, y, w, h});
        l->text_layer->set_string(text);
        l->text_layer->set_font_size(size);
        l->text_layer->set_bold(bold);
        return l;
    }

    bool dark_;
    CVTColorManager palette_;
    std::shared_ptr<LUMLabelView> title_, rich_;
    // Holds the pop-up button too, so that it is recoloured along with the plain ones.
    std::vector<std::shared_ptr<LUMButtonView>> buttons_;
    std::vector<std::shared_ptr<LUMOverView>> overs_;
    std::vector<std::shared_ptr<LUMView>> tracks_;
    std::shared_ptr<gallery::LongList> long_list_ = std::make_shared<gallery::LongList>();
    std::shared_ptr<gallery::FolderTree> folders_ = std::make_shared<gallery::FolderTree>();
    std::shared_ptr<gallery::Accounts> accounts_ = std::make_shared<gallery::Accounts>();
    // These three views are null until build_lists() has run.
    std::shared_ptr<LUMTableView> table_;
    std::shared_ptr<LUMOutlineView> outline_;
    std::shared_ptr<LUMAccordionView> accordion_;
};


}  // namespace

int main(int argc, char** argv) {
    std::string appearance = "both", screenshot;
    // Options are read in pairs, so a last option without a value is ignored, as are unknown ones.
    // An appearance other than light or dark shows both panes.
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--appearance") == 0) appearance = argv[i + 1];
        if (std::strcmp(argv[i], "--screenshot") == 0) screenshot = argv[i + 1];
    }
    gtk_init();
    // There is no Gtk::Application to do this set-up, so gtkmm is initialised by hand, before the
    // first widget is made.
    Gtk::init_gtkmm_internals();
    auto* window = new Gtk::Window();
    window->set_title("View kit gallery");
    auto* panes = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 0);
    panes->set_homogeneous(true);
    std::vector<std::shared_ptr<GalleryPane>> controllers;
    for (bool dark : {false, true}) {
        if ((dark && appearance == "light") || (!dark && appearance == "dark")) continue;
        auto pane = std::make_shared<GalleryPane>(dark);
        pane->build();
        auto* column = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 0);
        column->append(pane->view());
        column->append(pane->gtk_row());
        if (dark) column->add_css_class("gallery-dark");
        panes->append(*column);
        // Keeps the panes alive while the loop runs; the timeout below also needs them for their
        // reports.
        controllers.push_back(pane);
    }
    window->set_child(*panes);
    window->set_default_size(int(controllers.size()) * 480, 800);
    GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
    // The false passed to connect() runs this handler before GTK's own, and the false it returns
    // lets the closing go on.
    window->signal_close_request().connect([loop] { g_main_loop_quit(loop); return false; }, false);
    window->present();
    int status = 0;
    if (!screenshot.empty()) {
        // Two frames after mapping the window is laid out and drawn.
        Glib::signal_timeout().connect_once([&] {
            // The callback refers to main()'s locals, which last because main() waits in
            // g_main_loop_run() meanwhile.
            auto pixels = test::snapshot_window(window->gobj());
            if (!test::write_png(pixels, screenshot)) {
                std::cerr << "cannot write " << screenshot << "\n";
                status = 1;
            }
            // Printed even if the PNG could not be written; the failure shows in the exit status.
            for (auto& pane : controllers) pane->report();
            g_main_loop_quit(loop);
        }, 500);
    }
    g_main_loop_run(loop);
    g_main_loop_unref(loop);
    // Releases main()'s hold on the panes while the window still exists. Then the managed boxes
    // are dropped, and the window, made with a plain new, is deleted by hand.
    controllers.clear();
    window->unset_child();
    delete window;
    return status;
}
