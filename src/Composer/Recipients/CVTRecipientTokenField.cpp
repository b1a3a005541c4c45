/*
 * Keeps a list of recipient addresses and draws it as wrapping label chips around one text entry.
 * tokens_ is the model and chips_ its picture, rebuilt whenever the tokens change; insertion_
 * counts the tokens before the entry and selected_ marks one chip. Keys reach on_key before the
 * entry's text does, and it asks the row, edits the tokens or lets the key through. finish_editing
 * turns typed text into tokens, then reports to the row through token_delegatex. layout works out
 * every position: measuring takes sizes from it, and allocation keeps its result in placed_, where
 * gap_at looks up clicks.
 */
#include "CVTRecipientTokenField.h"

#include <algorithm>
#include <cmath>
#include "Platform/Foundation/Localization.h"

namespace vantor {

namespace {

// The selected rule stands after the invalid one with equal weight, so a chip that is both shows
// the selected colours.
constexpr const char* token_css = R"css(
.recipient-token { background-color: alpha(#3584e4, 0.16); border-radius: 9px; padding: 1px 7px; }
.recipient-token.invalid { background-color: alpha(#e01b24, 0.16); color: #c01c28; }
.recipient-token.selected { background-color: #3584e4; color: #ffffff; }
.recipient-entry, .recipient-entry:focus-within { background: none; box-shadow: none; min-height: 0; padding: 0; }
.recipient-expand { min-height: 12px; min-width: 20px; padding: 0; }
)css";

// The flag is set only once the provider is on the display, so a call made before there is a
// display leaves the work to the next field.
void install_css_once() {
    static bool installed = false;
    auto display = Gdk::Display::get_default();
    if (installed || !display) return;
    auto provider = Gtk::CssProvider::create();
    provider->load_from_data(token_css);
    Gtk::StyleContext::add_provider_for_display(display, provider, GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    installed = true;
}

}  // namespace

CVTRecipientTokenField::CVTRecipientTokenField() : Glib::ObjectBase("CVTRecipientTokenField") {
    install_css_once();
    set_overflow(Gtk::Overflow::HIDDEN);
    entry_.set_has_frame(false);
    entry_.add_css_class("recipient-entry");
    entry_.set_hexpand(true);
    entry_.set_parent(*this);
    auto keys = Gtk::EventControllerKey::create();
    // In the capture phase the entry's controller sees a key before the text widget inside the
    // entry does, so on_key can take Backspace, Left or Return before the text changes.
    keys->set_propagation_phase(Gtk::PropagationPhase::CAPTURE);
    keys->signal_key_pressed().connect(sigc::mem_fun(*this, &CVTRecipientTokenField::on_key), false);
    entry_.add_controller(keys);
    entry_.signal_changed().connect([this] {
        // Between chips the entry is as wide as its text.
        if (insertion_ < static_cast<int>(tokens_.size())) queue_resize();
        if (token_delegatex) token_delegatex->token_field_text_changed(entry_.get_text());
    });
    // Leaving the field finishes the typed text, as Return does, and the entry goes back after the last chip.
    auto focus = Gtk::EventControllerFocus::create();
    focus->signal_leave().connect([this] {
        // Detaching the entry in the destructor can take its focus away; without this check the
        // handler would edit tokens of a half-destroyed field.
        if (disposing_) return;
        select_token(-1);
        finish_editing();
        // Runs after finish_editing, which inserts at insertion_: moved first, the entry would
        // drop its new tokens at the end and not where they were typed.
        move_entry(static_cast<int>(tokens_.size()));
    });
    entry_.add_controller(focus);
    // A click on the free space of the field puts the keyboard in its entry, at the gap nearest to the click.
    auto click = Gtk::GestureClick::create();
    click->signal_pressed().connect([this](int, double x, double y) {
        if (!editable_) return;
        // A click on a chip can bubble up to here as well. gap_at then gives -1, so move_entry,
        // which would clear the chip's fresh selection, is skipped.
        if (int gap = gap_at(x, y); gap >= 0) move_entry(gap);
        entry_.grab_focus();
    });
    add_controller(click);
}

// The chips and the entry got their parent by hand, so they are detached by hand before the
// members are destroyed. The row pointer is cleared first, so nothing raised by the teardown calls
// the row.
CVTRecipientTokenField::~CVTRecipientTokenField() {
    disposing_ = true;
    token_delegatex = nullptr;
    for (auto& chip : chips_) chip->unparent();
    entry_.unparent();
}

// With tokens A, B, C, insertion_ 1 and the text "jo" the result is A, "jo", B, C. Passing it back
// to set_object_value restores the same state, apart from the selection.
std::vector<CVTRecipientTokenEntry> CVTRecipientTokenField::object_value() const {
    std::vector<CVTRecipientTokenEntry> value(tokens_.begin(), tokens_.begin() + insertion_);
    std::string text = entry_.get_text();
    if (!text.empty()) value.emplace_back(std::move(text));
    value.insert(value.end(), tokens_.begin() + insertion_, tokens_.end());
    return value;
}

// Strings are joined into one text, and the first of them fixes the entry's place: A, "jo", B,
// "hn" gives tokens A and B, the text "john" and insertion_ 1. An insertion beyond the end is cut
// to the token count.
void CVTRecipientTokenField::set_object_value(const std::vector<CVTRecipientTokenEntry>& value, int insertion) {
    tokens_.clear();
    std::string text;
    int first_string = -1;
    for (const auto& entry : value) {
        if (const auto* address = std::get_if<CVTComposerAddress>(&entry)) {
            tokens_.push_back(*address);
        } else {
            if (first_string < 0) first_string = static_cast<int>(tokens_.size());
            text += std::get<std::string>(entry);
        }
    }
    const int count = static_cast<int>(tokens_.size());
    insertion_ = insertion >= 0 ? std::min(insertion, count) : first_string >= 0 ? first_string : count;
    // Cleared before the rebuild, which would otherwise mark whichever new chip has the old index.
    selected_ = -1;
    rebuild_chips();
    // Set after the tokens and insertion_, because the entry's changed handler compares the two.
    entry_.set_text(text);
    if (token_delegatex) token_delegatex->sync_recipients();
}

std::vector<std::string> CVTRecipientTokenField::token_texts() const {
    std::vector<std::string> out;
    for (auto& chip : chips_) out.push_back(chip->get_text());
    return out;
}

std::vector<bool> CVTRecipientTokenField::invalid_tokens() const {
    std::vector<bool> out;
    for (auto& chip : chips_) out.push_back(chip->has_css_class("invalid"));
    return out;
}

// Makes a new label for each token, so chips_[i] shows tokens_[i] again afterwards. Label pointers
// taken earlier are dead after this call, and old labels are detached from the field before they
// are destroyed.
void CVTRecipientTokenField::rebuild_chips() {
    for (auto& chip : chips_) chip->unparent();
    chips_.clear();
    for (std::size_t i = 0; i < tokens_.size(); ++i) {
        auto owned = std::make_unique<Gtk::Label>(tokens_[i].display_address());
        auto* chip = owned.get();
        chip->add_css_class("recipient-token");
        if (!CVTRecipientTokenParser::is_valid(tokens_[i])) {
            chip->add_css_class("invalid");
            chip->set_tooltip_text(_("Not a valid address"));
        }
        if (static_cast<int>(i) == selected_) chip->add_css_class("selected");
        chip->set_ellipsize(Pango::EllipsizeMode::MIDDLE);
        chip->set_valign(Gtk::Align::CENTER);
        // A click selects the chip; the keyboard stays in the entry, where Backspace then removes it.
        auto click = Gtk::GestureClick::create();
        click->signal_pressed().connect([this, chip](int, double, double) {
            // The index is looked up from the label at the time of the click; a label no longer in
            // chips_ is ignored.
            auto it = std::find_if(chips_.begin(), chips_.end(), [chip](auto& c) { return c.get() == chip; });
            if (it == chips_.end() || !editable_) return;
            entry_.grab_focus();
            select_token(static_cast<int>(it - chips_.begin()));
        });
        chip->add_controller(click);
        // Each chip goes before the entry in the child list, even those drawn after it. What the
        // user sees comes from layout alone, which is why moving the entry needs no change of
        // children.
        chip->insert_before(*this, entry_);
        chips_.push_back(std::move(owned));
    }
    queue_resize();
}

// The chips are rebuilt first, so a row that reads them while it syncs finds them in step with the
// tokens.
void CVTRecipientTokenField::tokens_changed() {
    rebuild_chips();
    if (token_delegatex) token_delegatex->sync_recipients();
}

// An index out of range counts as -1. Only the style class moves from one chip to the other; the
// tokens stay as they are and the row is not told.
void CVTRecipientTokenField::select_token(int index) {
    if (index < -1 || index >= static_cast<int>(chips_.size())) index = -1;
    if (selected_ >= 0 && selected_ < static_cast<int>(chips_.size())) chips_[selected_]->remove_css_class("selected");
    selected_ = index;
    if (selected_ >= 0) chips_[selected_]->add_css_class("selected");
}

// insertion_ shrinks when the token stood before the entry, which keeps the entry between the same
// neighbours: with A, B, C and insertion_ 2, removing A leaves B, C and insertion_ 1.
void CVTRecipientTokenField::remove_token(int index) {
    if (index < 0 || index >= static_cast<int>(tokens_.size())) return;
    tokens_.erase(tokens_.begin() + index);
    if (index < insertion_) --insertion_;
    selected_ = -1;
    tokens_changed();
}

// Clears the chip selection even when the entry is already in place. The order of the tokens is
// untouched, so a new layout is enough and the row is not asked to sync.
void CVTRecipientTokenField::move_entry(int index) {
    index = std::clamp(index, 0, static_cast<int>(tokens_.size()));
    select_token(-1);
    if (index == insertion_) return;
    insertion_ = index;
    queue_resize();
}

void CVTRecipientTokenField::finish_editing() {
    std::string text = entry_.get_text();
    if (text.empty()) return;
    auto added = CVTRecipientTokenParser::tokens_to_add({text});
    // Emptied before the tokens go in, so a second call made from a callback finds no text and
    // adds nothing twice. With A, B and insertion_ 1, the text "c;d" gives A, c, d, B and
    // insertion_ 3.
    entry_.set_text("");
    if (added.empty()) return;
    tokens_.insert(tokens_.begin() + insertion_, added.begin(), added.end());
    insertion_ += static_cast<int>(added.size());
    selected_ = -1;
    tokens_changed();
    if (token_delegatex) token_delegatex->token_field_did_add_typed(added);
}

// Besides the entry, the flag stops clicks on chips and on the free space. remove_token and
// set_object_value do not look at it, so code can still change the tokens.
void CVTRecipientTokenField::set_editable(bool editable) {
    editable_ = editable;
    entry_.set_editable(editable);
    entry_.set_can_focus(editable);
    if (!editable) select_token(-1);
}

// Returning true stops the key here, false hands it on to the entry. Combinations with Control or
// Alt pass untouched; Shift is not in the mask, so Shift with Left is handled as Left.
bool CVTRecipientTokenField::on_key(guint keyval, guint, Gdk::ModifierType state) {
    const auto modifiers = Gdk::ModifierType::CONTROL_MASK | Gdk::ModifierType::ALT_MASK;
    if ((state & modifiers) != Gdk::ModifierType{}) return false;
    auto ask = [this](token_field_command command) {
        return token_delegatex && token_delegatex->token_field_do_command(command);
    };
    int from = 0, to = 0;
    // A selection that reaches back to position 0 does not count as the start: Backspace must then
    // delete the selected text, not select a chip.
    const bool at_start = entry_.get_position() == 0 && !entry_.get_selection_bounds(from, to);
    const bool empty = entry_.get_text().empty();
    const int count = static_cast<int>(chips_.size());
    switch (keyval) {
    case GDK_KEY_Up:
    case GDK_KEY_KP_Up:
        ask(token_field_command::move_up);
        return true;  // the insertion point never moves up or down in a row
    case GDK_KEY_Down:
    case GDK_KEY_KP_Down:
        ask(token_field_command::move_down);
        return true;
    case GDK_KEY_Escape:
        if (selected_ >= 0) select_token(-1);
        // The row is asked, but the key ends here whatever it answers.
        return ask(token_field_command::cancel) || true;
    case GDK_KEY_Return:
    case GDK_KEY_KP_Enter:
        select_token(-1);
        if (!ask(token_field_command::insert_newline)) finish_editing();
        return true;
    case GDK_KEY_Tab:
    case GDK_KEY_ISO_Left_Tab:
        select_token(-1);
        // Only forward Tab is offered to the row. Otherwise the text becomes tokens here, and the
        // leave handler that follows finds the entry empty.
        if (keyval == GDK_KEY_Tab && ask(token_field_command::insert_tab)) return true;
        finish_editing();
        return false;  // focus moves on
    case GDK_KEY_BackSpace:
        if (selected_ >= 0) {
            remove_token(selected_);
            return true;
        }
        // Removing a chip takes two presses: this one selects the chip before the entry, the next
        // one reaches the branch above.
        if (at_start && insertion_ > 0) {
            select_token(insertion_ - 1);
            return true;
        }
        ask(token_field_command::delete_backward);
        return false;
    case GDK_KEY_Delete:
    case GDK_KEY_KP_Delete:
        if (selected_ >= 0) {
            // remove_token clears the selection and closes the gap, so the old index now names the
            // following chip. With A, B, C and B selected, Delete leaves C selected; deleting the
            // last chip leaves none.
            int next = selected_;
            remove_token(selected_);
            if (next < static_cast<int>(chips_.size())) select_token(next);
            return true;
        }
        return false;
    case GDK_KEY_Left:
    case GDK_KEY_KP_Left:
        if (selected_ > 0) {
            select_token(selected_ - 1);
            return true;
        }
        if (selected_ == 0) return true;
        if (at_start && insertion_ > 0) {
            // An empty entry steps over the chip; typed text stays where it is and the chip is selected.
            if (empty) {
                move_entry(insertion_ - 1);
            } else {
                select_token(insertion_ - 1);
            }
            return true;
        }
        return false;
    case GDK_KEY_Right:
    case GDK_KEY_KP_Right:
        if (selected_ >= 0) {
            // Indices run over all chips, so the selection steps across the entry; past the last
            // chip it ends and the entry has the keys again.
            select_token(selected_ + 1 < count ? selected_ + 1 : -1);
            return true;
        }
        if (empty && insertion_ < count) {
            move_entry(insertion_ + 1);
            return true;
        }
        return false;
    default:
        // The key still goes on to the entry, so a letter typed over a selected chip is not lost.
        if (selected_ >= 0) select_token(-1);
        return false;
    }
}

Gtk::SizeRequestMode CVTRecipientTokenField::get_request_mode_vfunc() const {
    return Gtk::SizeRequestMode::HEIGHT_FOR_WIDTH;
}

// Flows the chips before the entry, the entry and the remaining chips from left to right, and
// returns them in that order without allocating anything. A width of 0 or less means one endless
// line.
std::vector<CVTRecipientTokenField::Placed> CVTRecipientTokenField::layout(int width) const {
    std::vector<Placed> placed;
    int x = 0, y = 0, line_height = 0;
    auto next_line = [&] {
        y += line_height + spacing;
        x = 0;
        line_height = 0;
    };
    auto place_chip = [&](const Gtk::Label& chip) {
        int min = 0, nat = 0, b1 = 0, b2 = 0;
        chip.measure(Gtk::Orientation::HORIZONTAL, -1, min, nat, b1, b2);
        int w = width > 0 ? std::min(nat, width) : nat;
        // The first piece of a line never wraps, however wide it is. At width 200, chips of 90
        // start at 0 and 92; a third would end at 274, so it opens the next line.
        if (width > 0 && x > 0 && x + w > width) next_line();
        int hmin = 0, hnat = 0;
        chip.measure(Gtk::Orientation::VERTICAL, w, hmin, hnat, b1, b2);
        placed.push_back({const_cast<Gtk::Label*>(&chip), x, y, w, hnat});
        line_height = std::max(line_height, hnat);
        x += w + spacing;
    };
    // Capped at the chip count, so the split stays in range even if chips_ is shorter than
    // insertion_.
    const auto split = chips_.begin() + std::min<std::ptrdiff_t>(insertion_, static_cast<std::ptrdiff_t>(chips_.size()));
    for (auto it = chips_.begin(); it != split; ++it) place_chip(**it);
    auto& entry = const_cast<Gtk::Entry&>(entry_);
    int min = 0, nat = 0, b1 = 0, b2 = 0;
    entry.measure(Gtk::Orientation::HORIZONTAL, -1, min, nat, b1, b2);
    const bool last = split == chips_.end();
    int entry_width = std::max(min, entry_min_width);
    if (!last) {
        // Between chips: room for the typed text and the insertion point only.
        int text_width = 0, text_height = 0;
        entry.create_pango_layout(entry.get_text())->get_pixel_size(text_width, text_height);
        entry_width = std::max(min, text_width + 4);
        if (width > 0) entry_width = std::min(entry_width, std::max(min, width));
    }
    if (width > 0 && x > 0 && x + entry_width > width) next_line();
    // After the last chip the entry fills the line: at width 300 and x 184 it gets 116. At x 250
    // its 80 do not fit, so it wraps and gets all 300.
    int w = !last ? entry_width : width > 0 ? std::max(entry_width, width - x) : std::max(entry_width, nat);
    int hmin = 0, hnat = 0;
    entry.measure(Gtk::Orientation::VERTICAL, w, hmin, hnat, b1, b2);
    placed.push_back({&entry, x, y, w, hnat});
    line_height = std::max(line_height, hnat);
    x += w + spacing;
    for (auto it = split; it != chips_.end(); ++it) place_chip(**it);
    // Every piece of a line is centred on the line.
    int line_top = -1, top_index = 0;
    auto centre = [&](std::size_t end) {
        int h = 0;
        for (std::size_t i = top_index; i < end; ++i) h = std::max(h, placed[i].height);
        for (std::size_t i = top_index; i < end; ++i) placed[i].y += (h - placed[i].height) / 2;
    };
    for (std::size_t i = 0; i < placed.size(); ++i) {
        if (placed[i].y != line_top) {
            if (line_top >= 0) centre(i);
            line_top = placed[i].y;
            top_index = static_cast<int>(i);
        }
    }
    centre(placed.size());
    return placed;
}

// Each piece may stand on its own line, so the minimum width is that of the widest piece, and the
// natural width puts everything on one line. For a given width, the height is the lowest bottom
// edge.
void CVTRecipientTokenField::measure_vfunc(Gtk::Orientation orientation, int for_size, int& minimum, int& natural,
                                           int& minimum_baseline, int& natural_baseline) const {
    minimum_baseline = natural_baseline = -1;
    if (orientation == Gtk::Orientation::HORIZONTAL) {
        int widest = entry_min_width, total = 0;
        for (const auto& piece : layout(-1)) {
            int min = 0, nat = 0, b1 = 0, b2 = 0;
            piece.widget->measure(Gtk::Orientation::HORIZONTAL, -1, min, nat, b1, b2);
            widest = std::max(widest, min);
            total += piece.width + spacing;
        }
        minimum = widest;
        natural = std::max(widest, total);
        return;
    }
    int bottom = 0;
    for (const auto& piece : layout(for_size)) bottom = std::max(bottom, piece.y + piece.height);
    minimum = natural = bottom;
}

// Counts chips only, so the result is a token index: side 0 is the gap before the chip, side 1 the
// one after. Until the next allocation placed_ may name labels already removed, so its widget
// pointers are compared here, never followed.
int CVTRecipientTokenField::gap_at(double x, double y) const {
    // A point on a chip or on the entry is theirs; elsewhere the nearest chip edge, on the nearest line, wins.
    int best = -1, index = 0;
    double best_dy = 0, best_dx = 0;
    for (const auto& piece : placed_) {
        const bool inside = x >= piece.x && x < piece.x + piece.width && y >= piece.y && y < piece.y + piece.height;
        if (inside) return -1;
        if (piece.widget == &entry_) continue;
        const double dy = y < piece.y ? piece.y - y : y >= piece.y + piece.height ? y - (piece.y + piece.height) : 0;
        for (int side = 0; side < 2; ++side) {
            const double dx = std::abs(x - (piece.x + side * piece.width));
            if (best < 0 || dy < best_dy || (dy == best_dy && dx < best_dx)) {
                best = index + side;
                best_dy = dy;
                best_dx = dx;
            }
        }
        ++index;
    }
    return best;
}

void CVTRecipientTokenField::size_allocate_vfunc(int width, int, int) {
    placed_ = layout(width);
    for (const auto& piece : placed_) {
        piece.widget->size_allocate(Gtk::Allocation(piece.x, piece.y, piece.width, piece.height), -1);
    }
    if (width != last_width_) {
        last_width_ = width;
        if (token_delegatex) {
            // Heights are not changed while GTK allocates: the row re-measures in a later turn.
            Glib::signal_idle().connect_once([this, alive = std::weak_ptr<bool>(alive_)] {
                // alive is tested first: once the field is destroyed the lock fails and none of
                // its members is read.
                if (alive.lock() && token_delegatex) token_delegatex->token_field_width_changed();
            });
        }
    }
}

}  // namespace vantor
