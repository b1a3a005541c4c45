#pragma once
#include <gtkmm.h>

#include <memory>
#include <string>
#include <vector>

#include "CVTRecipientTokenParser.h"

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

// Recipients as chips followed by a text entry, wrapping onto further lines. The keyboard focus always stays
// in the entry: Left at the entry's start and Backspace there select a chip, Left and Right move the chip
// selection, Backspace or Delete removes the selected chip, and any other key leaves the chips. Return and
// leaving the field turn the typed text into chips (the line feed is the only separator typing makes; a comma
// typed does not finish a token). Main thread only.
class CVTRecipientTokenField : public Gtk::Widget {
public:
    static constexpr int entry_min_width = 80;
    static constexpr int spacing = 2;

    CVTRecipientTokenField();
    ~CVTRecipientTokenField() override;

    // The row; set after the first value is loaded, so that loading does not write back.
    CVTRecipientTokenFieldProtocol* token_delegatex = nullptr;

    // Finished tokens in order, then the typed text when there is any.
    std::vector<CVTRecipientTokenEntry> object_value() const;
    // Takes the addresses as tokens and the strings as the typed text, then lets the row sync.
    void set_object_value(const std::vector<CVTRecipientTokenEntry>& value);
    const std::vector<CVTComposerAddress>& tokens() const { return tokens_; }
    // The chips as drawn, and which of them are drawn as invalid or selected.
    std::vector<std::string> token_texts() const;
    std::vector<bool> invalid_tokens() const;
    int selected_token() const { return selected_; }

    Gtk::Entry& entry() { return entry_; }
    std::string editing_text() const { return entry_.get_text(); }
    // Replaces the typed text with the address as a finished token.
    void replace_editing_text(const CVTComposerAddress& address);
    // Turns the typed text into tokens as the parser reads it; text that yields none is dropped.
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
    void rebuild_chips();
    void tokens_changed();
    bool on_key(guint keyval, guint keycode, Gdk::ModifierType state);

    std::vector<CVTComposerAddress> tokens_;
    std::vector<std::unique_ptr<Gtk::Label>> chips_;
    Gtk::Entry entry_;
    int selected_ = -1;
    int last_width_ = -1;
    bool editable_ = true;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace vantor
