#pragma once
#include <memory>
#include <optional>

#include "ViewKit/Controls/LUMButtonView.h"
#include "ViewKit/Controls/LUMImageView.h"
#include "ViewKit/Controls/LUMLabelView.h"
#include "ViewKit/Table/LUMRowView.h"

namespace vantor {

class CVTAddress;
class CVTMessage;
class CVTThread;
class CVTThreadSort;

// What a message row asks of its list.
class LUMMessageTableCellViewProtocol {
public:
    virtual ~LUMMessageTableCellViewProtocol() = default;
    virtual bool list_is_inbox() const = 0;
    virtual bool list_is_searching() const = 0;
    // The sort rows above and below the cell's row; none at the list's ends or for a cell without a row.
    virtual std::shared_ptr<CVTThreadSort> previous_thread_sort(const LUMCellView&) { return nullptr; }
    virtual std::shared_ptr<CVTThreadSort> next_thread_sort(const LUMCellView&) { return nullptr; }
    // A row's avatar is not final: whatever asks again for such avatars has work.
    virtual void avatar_pending() {}
};

// The row of one thread in the message list: sender, date, subject with the draft prefixes and the message
// count and attachment clip, snippet, unread dot and star; a click on the dot or the star marks the thread
// read or unread, starred or unstarred. A row is reused for other threads, so every fill writes every part; an
// object that is no usable sort row leaves the row as it was. While "pref_show_icons" is 1 the row shows in a circle
// what the avatar manager shows for the sender, as the reader does: its picture, else its initials picture.
class LUMMessageTableCellView : public LUMCellView {
public:
    std::weak_ptr<LUMMessageTableCellViewProtocol> cell_delegatex;
    std::shared_ptr<LUMLabelView> from_label;
    std::shared_ptr<LUMLabelView> date_label;
    std::shared_ptr<LUMLabelView> subject_label;
    std::shared_ptr<LUMLabelView> thread_border;
    std::shared_ptr<LUMLabelView> thread_label;
    std::shared_ptr<LUMLabelView> detail_label;
    std::shared_ptr<LUMButtonView> unread_view;
    std::shared_ptr<LUMButtonView> starred_view;
    std::shared_ptr<LUMDarkModeImageView> attachment_view;
    std::shared_ptr<LUMImageView> img_view;
    std::shared_ptr<LUMView> filino_view;
    std::shared_ptr<LUMView> selection_view;
    // The grab handle in the bottom right corner of the last row of a day's run in the inbox; a drag that
    // starts on it swipes the rows above along.
    std::shared_ptr<LUMImageView> section_view;
    bool is_section = false;
    std::shared_ptr<CVTMessage> message;
    // The avatar shown is final: the source has answered with the sender's picture or for good with none.
    bool icon_fetched = false;

    // "pref_show_icons" holds the integer 1.
    static bool show_icons();

    ~LUMMessageTableCellView() override;
    void initialize() override;
    void set_frame(const layers::Rect& frame) override;
    void set_object(LUMRowObjectPtr value) override;
    void set_selected(bool value) override;
    // The thread changed in the store: the row shows the main context's new copy of its sort row.
    void refresh_row() override;
    void object_changed();
    // Shows the handle when the row ends a run of two or more rows of the same day (inbox, no search).
    void update_day_handle();
    void set_day_handle(std::int32_t day);
    // A drag from the handle swipes this row and every row above it.
    bool starts_bulk_drag(const LUMEvent* event) const;
    bool is_bulk_swipe(const LUMEvent* event) override { return starts_bulk_drag(event); }
    // The row covers its action strip while it is swiped.
    virtual void set_swipe_background(bool swiping);
    void set_swipe_actions(const std::optional<CVTLUMTableSwipeActions>&) override { set_swipe_background(true); }
    void swipe_cancelled() override { set_swipe_background(false); }
    void set_animating(bool flag) override { set_swipe_background(flag); }
    // The click actions of the dot and the star: the action manager runs the change on this row's thread.
    void toggle_unread();
    void toggle_star();
    // A list item read as sender, subject, date, then the count and the unread and starred marks.
    LUMAccessibleInfo accessible_info() const override;
    // The avatar source's answer for `asked`; an answer for a message the row no longer shows is dropped.
    void apply_avatar_image(const std::shared_ptr<CVTMessage>& asked, std::shared_ptr<layers::Image> picture,
                            bool final);

private:
    // The row shows this sort row as the store now has it, with its message, sender and thread.
    bool shows(const CVTThreadSort& sort) const;
    void show_subject_line(const CVTThreadSort& sort);
    // Places the subject, the message count and the clip for the row's width.
    void place_subject_line();
    void layout_fields(double width);
    void show_avatar();
    // Asks for the sender's picture again (a fetch stored one; without an address, Reset Icons took them all):
    // the row keeps what it shows until the answer.
    void reload_avatar(const std::optional<std::string>& mail);
    void ask_avatar();
    double text_x_ = 27;
    int icon_token_ = 0;
    // The sender whose avatar the row draws: a refill for the same sender keeps it until the new answer.
    std::optional<std::string> avatar_mail_;
    std::shared_ptr<CVTAddress> shown_from_;
    std::shared_ptr<CVTThread> shown_thread_;
    std::size_t shown_count_ = 0;
};

}  // namespace vantor
