#pragma once
#include <gtkmm.h>

#include <memory>
#include <string>
#include <vector>

#include "Drafts/Recipients/CVTRecipientTokenParser.h"

namespace vantor {

// The keys a recipient row may take over before the field acts on them itself.
enum class token_field_command { move_up, move_down, cancel, insert_newline, insert_tab, delete_backward };

// What the token field asks of its row.
class CVTRecipientTokenFieldProtocol {
public:
    virtual ~CVTRecipientTokenFieldProtocol() = default;
    // The tokens changed (added, removed, reordered, value set): the row writes them into its message.
    virtual void sync_recipients() = 0;
    // The user finished typing or pasting text that became these addresses.
    virtual void token_field_did_add_typed(const std::vector<CVTComposerAddress>& addresses) = 0;
    // The text being typed changed (typing, pasting, deleting).
    virtual void token_field_text_changed(const std::string& text) = 0;
    // A key that the row may handle first; true when it did.
    virtual bool token_field_do_command(token_field_command command) = 0;
    // The field's width changed, so its tokens may wrap differently.
    virtual void token_field_width_changed() = 0;
};

// Recipients as chips with one text entry between two of them or after the last, wrapping onto further lines.
// The keyboard focus always stays in the entry: Left at the start of an empty entry moves it before the
// previous chip and Right moves it after the next one; a click on the free space puts it at the nearest gap.
// Backspace at the entry's start selects the chip before it, Left and Right move the chip selection, Backspace
// or Delete removes the selected chip, and any other key leaves the chips. Return and leaving the field turn
// the typed text into chips where the entry stands (the line feed is the only separator typing makes; a comma
// typed does not finish a token). Main thread only.
class CVTRecipientTokenField : public Gtk::Widget {
public:
    static constexpr int entry_min_width = 80;
    static constexpr int spacing = 2;

    CVTRecipientTokenField();
    ~CVTRecipientTokenField() override;

    // The row; set after the first value is loaded, so that loading does not write back.
    CVTRecipientTokenFieldProtocol* token_delegatex = nullptr;

    // Finished tokens in order, with the typed text, when there is any, at the entry's place among them.
    std::vector<CVTRecipientTokenEntry> object_value() const;
    // Takes the addresses as tokens and the strings as the typed text, then lets the row sync. The entry goes
    // before token `insertion` when given, else where the first string stood, else after the last token.
    void set_object_value(const std::vector<CVTRecipientTokenEntry>& value, int insertion = -1);
    const std::vector<CVTComposerAddress>& tokens() const { return tokens_; }
    // The chips as drawn, and which of them are drawn as invalid or selected.
    std::vector<std::string> token_texts() const;
    std::vector<bool> invalid_tokens() const;
    int selected_token() const { return selected_; }

    Gtk::Entry& entry() { return entry_; }
    std::string editing_text() const { return entry_.get_text(); }
    // How many tokens stand before the entry.
    int insertion_index() const { return insertion_; }
    // Puts the entry before token `index` (the token count: after the last); the keyboard stays in it.
    void move_entry(int index);
    // Turns the typed text into tokens where the entry stands, as the parser reads it; text that yields none
    // is dropped. The entry then follows the new tokens.
    void finish_editing();
    void select_token(int index);  // -1: none
    void remove_token(int index);
    void set_editable(bool editable);

protected:
    Gtk::SizeRequestMode get_request_mode_vfunc() const override;
    void measure_vfunc(Gtk::Orientation orientation, int for_size, int& minimum, int& natural, int& minimum_baseline,
                       int& natural_baseline) const override;
    void size_allocate_vfunc(int width, int height, int baseline) override;

private:
    struct Placed {
        Gtk::Widget* widget;
        int x, y, width, height;
    };
    std::vector<Placed> layout(int width) const;
    // The gap nearest to a point of the field, from the pieces as last placed.
    int gap_at(double x, double y) const;
    void rebuild_chips();
    void tokens_changed();
    bool on_key(guint keyval, guint keycode, Gdk::ModifierType state);

    std::vector<CVTComposerAddress> tokens_;
    std::vector<std::unique_ptr<Gtk::Label>> chips_;
    Gtk::Entry entry_;
    int insertion_ = 0;
    int selected_ = -1;
    std::vector<Placed> placed_;
    bool disposing_ = false;
    int last_width_ = -1;
    bool editable_ = true;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace vantor
