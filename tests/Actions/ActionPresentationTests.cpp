// The action vocabulary, the presentation of each type and the menus made from the current selection.
#include <gtest/gtest.h>

#include "Actions/Utility/CVTActionUtility.h"
#include "Actions/Vocabulary/CVTActionType.h"
#include "Actions/Vocabulary/CVTRunActionInfo.h"
#include "Store/Model/CVTAccount.h"
#include "Store/Model/CVTFolder.h"
#include "Store/Model/CVTLocalMessage.h"
#include "Store/Model/CVTMessage.h"
#include "Store/Model/CVTThread.h"
#include "Store/Threads/CVTThreadUtility.h"
#include "Store/Threads/MessageRules.h"
#include "StoreTestEnvironment.h"

namespace vantor {
namespace {

using enum cvt_action_type;

// Pins the string forms and routes of the action vocabulary, the look and keys of single actions,
// and the menus built from a selection. The first two tests need no store and query the lookups
// directly. The fixture after them writes threads in a transaction and returns them through the
// main context, and the last test feeds those to the menu builders. The account and its folders
// are made by the first thread request and reused by later ones, so threads of one test share
// them.
TEST(ActionVocabulary, RawValuesAreTheIdentityAndRoutesFollowTheMasks) {
    EXPECT_EQ(action_type_from_raw("action_refresh"), refresh_inbox_action);
    EXPECT_EQ(action_type_from_raw("action_replyall"), reply_all);
    // Near misses must be refused: reply_all, for instance, is stored as "action_replyall", so the
    // spelling built from the enumerator's name does not match, and neither does a change of case.
    for (const char* longer : {"action_refresh_inbox_action", "action_reply_all", "action_toggle_single_thread_message",
                               "action_show_message_render_content", "action_act_account_group", "action_act_group",
                               "Action_archive", "action_ARCHIVE"}) {
        EXPECT_FALSE(action_type_from_raw(longer)) << longer;
    }
    // The round trip also catches two types sharing one raw value, since only one of them could
    // come back from the string.
    for (int i = 0; i < action_type_count; ++i) {
        auto type = static_cast<cvt_action_type>(i);
        EXPECT_EQ(action_type_from_raw(raw_value(type)), type);
    }
    // The enumerator needs its underscore because delete is a C++ keyword; neither string form
    // shows it.
    EXPECT_EQ(raw_value(delete_), "action_delete");
    EXPECT_EQ(case_name(delete_), "delete");
    EXPECT_EQ(route_of(print), action_route::interface);
    EXPECT_EQ(route_of(compose_custom), action_route::composer);
    EXPECT_EQ(route_of(show_message_eml), action_route::stored);
    EXPECT_EQ(route_of(archive), action_route::stored);
    // Numbers without a case give an empty optional, not a cast to an enumerator that does not
    // exist.
    EXPECT_FALSE(case_of<cvt_action_run_state>(6));
    EXPECT_FALSE(case_of<calendar_action>(4));
    CVTRunActionInfo info(nullptr);
    EXPECT_EQ(info.action_type, none);
    // With no record behind it the info already reads accept, so this value alone does not show
    // that a choice was made.
    EXPECT_EQ(info.calendar_action, calendar_action::accept);
    EXPECT_FALSE(info.block);
}

TEST(ActionPresentation, TheTableGivesTitlesPicturesColoursAndKeys) {
    auto archive_info = CVTActionUtility::ui_info(archive);
    EXPECT_EQ(archive_info, CVTActionUtility::ui_info(archive));  // shared while cached
    EXPECT_EQ(archive_info->name, "Archive");
    EXPECT_TRUE(archive_info->destructive);
    // Trash below sits on Backspace too, with command added, so the modifier mask is what keeps
    // the two apart.
    EXPECT_EQ(archive_info->key_equivalent, "\b");
    EXPECT_EQ(archive_info->key_equivalent_modifier_mask, 0u);
    EXPECT_EQ(archive_info->gmail1_key_equivalent, "e");
    ASSERT_TRUE(archive_info->image);
    EXPECT_EQ(archive_info->image->name, "swipe-archive");
    EXPECT_EQ(archive_info->image->tint, CVTActionColor::hue_of(190));
    EXPECT_EQ(archive_info->swipe_color, CVTActionColor::hue_of(190));

    auto trash_info = CVTActionUtility::ui_info(trash);
    EXPECT_EQ(trash_info->key_equivalent_modifier_mask, key_modifier::command);
    EXPECT_EQ(CVTActionUtility::accelerator(trash_info->key_equivalent, trash_info->key_equivalent_modifier_mask), "<Control>BackSpace");
    EXPECT_EQ(CVTActionUtility::accelerator("\b", 0), "");  // a bare key is the window's, not an accelerator
    auto reply_all_info = CVTActionUtility::ui_info(reply_all);
    // The default key and the Gmail key are held separately: here "t" with option against "r".
    EXPECT_EQ(reply_all_info->key_equivalent, "t");
    EXPECT_EQ(reply_all_info->key_equivalent_modifier_mask, key_modifier::option);
    EXPECT_EQ(reply_all_info->gmail1_key_equivalent, "r");
    EXPECT_EQ(CVTActionUtility::gdk_modifiers(key_modifier::command | key_modifier::shift), gdk_modifier::control | gdk_modifier::shift);
    // Command already maps to Control, so the table's own control gets Alt added to stay distinct.
    EXPECT_EQ(CVTActionUtility::accelerator("e", key_modifier::control), "<Control><Alt>e");

    // Types with no look of their own still get a complete info, not null: a name, a picture, a
    // colour and an empty key.
    for (auto type : {none, separator}) {
        auto info = CVTActionUtility::ui_info(type);
        EXPECT_EQ(info->name, "none");
        ASSERT_TRUE(info->image);
        EXPECT_EQ(info->image->name, "unread");
        EXPECT_EQ(info->swipe_color, CVTActionColor::system("lightGray"));
        EXPECT_TRUE(info->key_equivalent.empty());
    }
    auto eml = CVTActionUtility::ui_info(show_message_eml);
    EXPECT_EQ(eml->name, "Show Eml");
    EXPECT_TRUE(eml->key_equivalent.empty());
    auto draft = CVTActionUtility::ui_info(delete_draft);
    EXPECT_EQ(draft->swipe_color, CVTActionColor::system("red"));
    // The swipe colour does not decide this flag: delete_draft is red but not destructive, while
    // archive is destructive in another hue.
    EXPECT_FALSE(draft->destructive);

    // A tinted picture is the shape in the colour: its bytes differ from the plain resource's.
    auto plain = app_resource_image("swipe-archive");
    // The comparison that follows dereferences this picture, so a missing resource has to end the
    // test here.
    ASSERT_TRUE(plain);
    EXPECT_NE(g_bytes_compare(plain->bytes.get(), archive_info->image->image.bytes.get()), 0);
    EXPECT_FALSE(action_image("no-such-picture", std::nullopt));
}

class ActionMenus : public ::testing::Test {
protected:
    // A thread of `messages` messages in the given folders; a draft being edited when asked.
    std::shared_ptr<CVTThread> thread(std::vector<folder_type> types, int messages = 1, bool editing = false) {
        // Only the object id leaves the write block; objects created in the transaction stay
        // behind in it.
        auto id = env_.write([&](os::Transaction& t) {
            // The id is unset until the first call. Without this guard each thread would bring
            // another account and another six folders.
            if (!account_.valid()) {
                auto a = t.create<CVTAccount>();
                a->set_mail("menus@vantor.test");
                account_ = a->object_id();
                for (auto type : {folder_type::inbox, folder_type::starred, folder_type::draft, folder_type::spam,
                                  folder_type::trash, folder_type::unread}) {
                    auto f = t.create<CVTFolder>();
                    f->set_account(a);
                    f->set_folderType(raw_value(type));
                }
            }
            auto owner = t.fetch_existing<CVTAccount>(account_);
            auto th = t.create<CVTThread>();
            th->set_account(owner);
            for (int i = 0; i < messages; ++i) {
                std::shared_ptr<CVTMessage> m;
                // Only the first message becomes the draft; with a larger count the others are
                // ordinary messages.
                if (editing && i == 0) {
                    auto d = t.create<CVTLocalMessage>();
                    d->set_local_draft(1);
                    d->set_local_editing_draft(1);
                    m = d;
                } else {
                    m = t.create<CVTMessage>();
                }
                m->set_account(owner);
                m->set_thread(th);
                for (auto& f : owner->folders()) {
                    // A requested kind that is not among the six folders above matches nothing and
                    // is silently ignored. The dereference relies on each folder having been given
                    // a valid type.
                    if (std::find(types.begin(), types.end(), *f->folderType_case()) != types.end()) m->add_to_folders(f);
                }
                // The flags are derived from folder membership, so this has to come after the
                // folder loop.
                CVTMessageRules::write_flags_from_folders(*m);
            }
            // Both thread updates wait until the last message is in place; run earlier, they would
            // miss the later ones.
            CVTThreadUtility::update_thread_folders(*th);
            CVTThreadUtility::update_thread_flags(*th);
            return th->object_id();
        });
        return env_.store->main_context().fetch_existing<CVTThread>(id);
    }
    // Reducing infos to types lets a whole menu be compared at once, order and separators
    // included.
    static std::vector<cvt_action_type> types(const UIInfos& infos) {
        std::vector<cvt_action_type> out;
        for (auto& info : infos) out.push_back(info->action_type);
        return out;
    }

    test::StoreTestEnvironment env_;
    os::ObjectID account_;
};

TEST_F(ActionMenus, EachMenuIsBuiltFromTheSelectionItIsGiven) {
    using T = std::vector<cvt_action_type>;
    auto inbox_unread = thread({folder_type::inbox, folder_type::unread}, 3);
    auto starred_trash = thread({folder_type::trash, folder_type::starred}, 4);
    auto editing = thread({folder_type::draft}, 1, true);
    auto spam = thread({folder_type::spam});
    // The state of the thread picks one of each pair: read or unread, starred or unstarred, spam
    // or unspam. In the trash neither archive nor trash is offered, yet both separators around
    // them stay, so two stand side by side. Spam loses only archive.
    struct Case {
        const char* name;
        std::vector<std::shared_ptr<CVTThread>> selection;
        T context;
        cvt_action_type swipe_first, swipe_second;
    } cases[] = {
        {"unread inbox thread", {inbox_unread},
         {reply, reply_all, forward, separator, archive, trash, separator, mark_as_read, mark_as_starred, mark_as_spam,
          separator, modify_label, move_to},
         archive, trash},
        {"starred thread in trash", {starred_trash},
         {reply, reply_all, forward, separator, separator, mark_as_unread, mark_as_unstarred, mark_as_spam, separator,
          modify_label, move_to},
         move_to_inbox, delete_},
        {"spam thread", {spam},
         {reply, reply_all, forward, separator, trash, separator, mark_as_unread, mark_as_starred, mark_as_unspam,
          separator, modify_label, move_to},
         move_to_inbox, delete_},
        {"draft being edited", {editing}, {}, none, none},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(types(CVTActionUtility::thread_list_menu_infos(c.selection)), c.context);
        auto [first, second] = CVTActionUtility::swipe_ui_infos(c.selection);
        // A swipe side without an action comes back as null; the table writes that as none.
        EXPECT_EQ(first ? first->action_type : none, c.swipe_first);
        EXPECT_EQ(second ? second->action_type : none, c.swipe_second);
    }
    // The same draft gave an empty menu above, so the extra flag adds its separator and
    // thread_info even when nothing precedes them.
    EXPECT_EQ(types(CVTActionUtility::thread_list_menu_infos({editing}, true)), (T{separator, thread_info}));
    EXPECT_EQ(types(CVTActionUtility::message_menu_infos(editing->messages().front())), (T{print}));

    // The menu bar's thread block: 3 messages without expand_thread, 4 with it, 1 without the block.
    auto bar = [&](const std::shared_ptr<CVTThread>& t) { return types(CVTActionUtility::main_menu_infos({t})); };
    auto has = [](const T& list, cvt_action_type type) { return std::find(list.begin(), list.end(), type) != list.end(); };
    EXPECT_FALSE(has(bar(inbox_unread), expand_thread));
    EXPECT_TRUE(has(bar(inbox_unread), toggle_quote));
    EXPECT_TRUE(has(bar(starred_trash), expand_thread));
    EXPECT_FALSE(has(bar(spam), toggle_quote));
    EXPECT_EQ(bar(spam).back(), separator);

    // The toolkit form: separators open sections; items carry the type as target and the accelerator.
    std::vector<CVTActionMenuItem> items;
    for (auto& info : CVTActionUtility::thread_list_menu_infos({inbox_unread})) {
        items.push_back(CVTActionUtility::menu_item(info, std::vector{inbox_unread}));
    }
    auto menu = CVTActionUtility::gmenu(items, "win.run-action");
    // Three separators split the ten actions into groups of 3, 2, 3 and 2. The top level counts
    // those four sections, not the actions.
    ASSERT_EQ(g_menu_model_get_n_items(G_MENU_MODEL(menu.get())), 4);
    // Index 1 is the archive and trash section. The link comes back as a new reference, released
    // at the end of the test.
    auto* second_section = g_menu_model_get_item_link(G_MENU_MODEL(menu.get()), 1, G_MENU_LINK_SECTION);
    ASSERT_TRUE(second_section);
    EXPECT_EQ(g_menu_model_get_n_items(second_section), 2);
    // These start as null because g_autofree frees them on leaving the scope even if a lookup
    // never filled them.
    g_autofree gchar* target = nullptr;
    g_autofree gchar* accel = nullptr;
    g_autofree gchar* label = nullptr;
    // Item 0 of this section is archive, so item 1 is trash.
    EXPECT_TRUE(g_menu_model_get_item_attribute(second_section, 1, G_MENU_ATTRIBUTE_TARGET, "s", &target));
    EXPECT_TRUE(g_menu_model_get_item_attribute(second_section, 1, "accel", "s", &accel));
    EXPECT_TRUE(g_menu_model_get_item_attribute(second_section, 1, G_MENU_ATTRIBUTE_LABEL, "s", &label));
    EXPECT_STREQ(target, "action_trash");
    EXPECT_STREQ(accel, "<Control>BackSpace");
    EXPECT_STREQ(label, "Trash");
    g_object_unref(second_section);
}

}  // namespace
}  // namespace vantor
