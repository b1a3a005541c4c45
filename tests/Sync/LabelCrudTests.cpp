/*
 * Tests the label commands of the folder pane against the peer: create, rename, recolour and
 * delete, plus the purely local visibility switch. A command is built from a stored folder inside
 * a transaction and run afterwards. It sends its change to Gmail and, if that succeeds, lists the
 * labels again, and the tests then compare the local folders with the outcome. The peer's request
 * log is the second witness: it shows which calls were made, in what order and with which fields.
 * SetUp has to list the labels first, because commands are made from folders that already exist
 * locally.
 */
#include <gtest/gtest.h>

#include "Sync/Labels/CVTCRUDFoldersConnOperation.h"
#include "Sync/Labels/CVTChangeVisibilityFolderDataOperation.h"
#include "Sync/Labels/CVTListFoldersConnOperation.h"
#include "SyncTestEnvironment.h"

using namespace vantor;
using json = nlohmann::json;

namespace {

// The label a change gave back, if it gave one.
std::optional<gmail::Label> label_of(const CVTCRUDFoldersConnOperation& op) {
    // The reply is held in a local because get_if returns a pointer into it. The label is copied
    // out before that local goes away. No reply, or a reply of another kind, gives nullopt.
    auto reply = op.typed_result();
    auto* label = reply ? std::get_if<gmail::Label>(&*reply) : nullptr;
    return label ? std::optional(*label) : std::nullopt;
}

// One account of its own on the peer per test, with a coloured user label, listed once.
class LabelCrud : public ::testing::Test {
protected:
    void SetUp() override {
        // The peer is shared between tests, so the test's own name keeps its labels apart from
        // those of the others.
        mail = std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + "@vantor.test";
        auto& server = test::sync_peer();
        server.add_account(mail, "Crud");
        work = server.create_label(mail, "Work", testpeer::Color{"#ffffff", "#4a86e8"});
        // Occupies a name on purpose: adding a label has to step around it, and renaming another
        // label to it has to be refused.
        server.create_label(mail, "new label");
        account = env.signed_in(mail);
        auto list = make_op<CVTListFoldersConnOperation>();
        list->account_shadow = env.shadow(account);
        // Counters play no part in these tests, and leaving them out keeps the preparation to the
        // label list itself.
        list->calculate_counters = false;
        env.run({list});
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs on an
        // account without folders.
        ASSERT_FALSE(list->error());
        server.clear_requests();
    }
    // Builds a pane command from the account's folder of a label, as the pane does on its own thread.
    template <class Make>
    std::shared_ptr<CVTCRUDFoldersConnOperation> command(const std::string& label_id, Make make) {
        // The folder is dereferenced unchecked, so the label must have been listed before. It is
        // handed to make only within the transaction, and make may return null when the command
        // does not apply to that folder.
        return env.write([&](os::Transaction& t) {
            return make(*CVTAccountUtility::folder_with_label_id(label_id, *t.fetch_existing<CVTAccount>(account)));
        });
    }
    // Matches the list path as well as the paths of single labels, so both the change and the
    // listing after it are caught, in the order they were sent.
    std::vector<testpeer::LoggedRequest> label_calls() {
        std::vector<testpeer::LoggedRequest> calls;
        for (auto& r : test::sync_peer().requests()) {
            if (r.path.find("/labels") != std::string::npos) calls.push_back(r);
        }
        return calls;
    }
    // Reduces each call to its method and path, which lets a test compare a whole sequence at
    // once, including calls that should not be there.
    std::vector<std::string> call_lines() {
        std::vector<std::string> lines;
        for (auto& r : label_calls()) lines.push_back(r.method + " " + r.path);
        return lines;
    }

    test::SyncTestEnvironment env;
    std::string mail, work;
    os::ObjectID account;
};

TEST_F(LabelCrud, AddingALabelTakesAFreeNameAndTheFoldersFollow) {
    auto op = env.write([&](os::Transaction& t) { return CVTCRUDFoldersConnOperation::add_label(*t.fetch_existing<CVTAccount>(account)); });
    // add_label returns a pointer that is checked before it is run, since running a null operation
    // would hide the real failure.
    ASSERT_TRUE(op);
    env.run({op});
    ASSERT_FALSE(op->error()) << op->error()->text();
    auto created = label_of(*op);
    ASSERT_TRUE(created);
    // The caller gives no name. "new label" is already taken by SetUp, so the command goes on to
    // "new label_1".
    EXPECT_EQ(created->name, "new label_1");
    EXPECT_EQ(call_lines(), (std::vector<std::string>{"POST /gmail/v1/users/me/labels", "GET /gmail/v1/users/me/labels"}));
    // The parsed bodies are compared as a whole, so an extra field would fail the test just as a
    // missing one would.
    EXPECT_EQ(json::parse(label_calls().front().body), (json{{"name", "new label_1"}}));
    auto folders = env.folders(account);
    ASSERT_TRUE(folders.count(created->id));
    EXPECT_EQ(folders[created->id].path, "new label_1");
}

TEST_F(LabelCrud, RenameAndColourChangeSendOnlyTheirFieldsAndKeepTheRest) {
    auto rename = command(work, [](const CVTFolder& f) { return CVTCRUDFoldersConnOperation::rename_label(f, "Work/Done"); });
    env.run({rename});
    ASSERT_FALSE(rename->error()) << rename->error()->text();
    // The body has the id and the new name but no colour. With PATCH, Gmail leaves the fields that
    // are not sent as they are.
    EXPECT_EQ(json::parse(label_calls().front().body), (json{{"id", work}, {"name", "Work/Done"}}));
    EXPECT_EQ(label_calls().front().method, "PATCH");
    auto folders = env.folders(account);
    EXPECT_EQ(folders[work].path, "Work/Done");
    // The path keeps the full label name, while the folder's name is the part after the last
    // slash: "Work/Done" becomes "Done".
    EXPECT_EQ(folders[work].name, "Done");
    EXPECT_EQ(folders[work].color, "#ffffff");  // the colour survived the rename on Gmail

    test::sync_peer().clear_requests();
    auto& palette = CVTGmailPalette::shared();
    // The palette is looked up by background colour. The entry also brings its text colour, and
    // the request below has to send the two together.
    auto red = palette.entry_for("#fb4c2f");
    ASSERT_TRUE(red);
    auto recolour = command(work, [&](const CVTFolder& f) { return CVTCRUDFoldersConnOperation::change_label_color(f, *red); });
    env.run({recolour});
    ASSERT_FALSE(recolour->error()) << recolour->error()->text();
    EXPECT_EQ(json::parse(label_calls().front().body),
              (json{{"id", work}, {"color", {{"textColor", "#ffffff"}, {"backgroundColor", "#fb4c2f"}}}}));
    auto updated = label_of(*recolour);
    ASSERT_TRUE(updated);
    EXPECT_EQ(updated->name, "Work/Done");
    folders = env.folders(account);
    EXPECT_EQ(folders[work].color, "#ffffff");
    // The background is what proves the change, from #4a86e8 to #fb4c2f. The text colour was white
    // before and stays white.
    EXPECT_EQ(folders[work].bg_color, "#fb4c2f");
    EXPECT_EQ(folders[work].path, "Work/Done");

    // Only user labels take a colour.
    EXPECT_FALSE(command("INBOX", [&](const CVTFolder& f) { return CVTCRUDFoldersConnOperation::change_label_color(f, *red); }));
}

TEST_F(LabelCrud, DeletingALabelTakesItsFolderAwayAfterTheListing) {
    auto remove = command(work, [](const CVTFolder& f) { return CVTCRUDFoldersConnOperation::delete_label(f); });
    env.run({remove});
    ASSERT_FALSE(remove->error()) << remove->error()->text();
    // A successful delete has no label to give back, so success shows in the absent error and not
    // in a result.
    EXPECT_FALSE(remove->result());
    EXPECT_EQ(call_lines(),
              (std::vector<std::string>{"DELETE /gmail/v1/users/me/labels/" + work, "GET /gmail/v1/users/me/labels"}));
    // The folder goes once the listing no longer contains the label, which is why the GET has to
    // follow the DELETE.
    EXPECT_FALSE(env.folders(account).count(work));
}

TEST_F(LabelCrud, AllMailAndIncompleteRequestsSendNothing) {
    // Taken before any case runs and compared after the last one, so a local change made by any of
    // them would show.
    auto before = env.folders(account);
    struct Case {
        const char* what;
        std::shared_ptr<CVTCRUDFoldersConnOperation> op;
        // Empty where the operation should finish quietly without an error, as it does for All
        // Mail.
        std::optional<CVTError> expected;
    };
    auto all_mail = [&](folder_crud_type kind) {
        auto op = command("ALL MAIL", [&](const CVTFolder& f) {
            return kind == folder_crud_type::delete_label ? CVTCRUDFoldersConnOperation::delete_label(f)
                                                          : CVTCRUDFoldersConnOperation::rename_label(f, "Everything");
        });
        // Overwrites the kind the factory chose. This is how the read case is made: it starts as a
        // rename and is then switched to get.
        op->folder_crud = kind;
        return op;
    };
    // Builds an operation without a factory, so that exactly the kind or the account can be left
    // out. Label and label id are never set here, which is what the create and delete cases rely
    // on.
    auto bare = [&](std::optional<folder_crud_type> kind, bool with_account) {
        auto op = make_op<CVTCRUDFoldersConnOperation>();
        op->folder_crud = kind;
        if (with_account) op->account_shadow = env.shadow(account);
        return op;
    };
    // All Mail exists only locally, so Gmail has nothing to change: these cases end with neither
    // error nor result. The others each lack one input and have to name it. A create without a
    // label and a delete without an id both report missing_folder.
    std::vector<Case> cases = {
        {"rename All Mail", all_mail(folder_crud_type::update), std::nullopt},
        {"delete All Mail", all_mail(folder_crud_type::delete_label), std::nullopt},
        {"read All Mail", all_mail(folder_crud_type::get), std::nullopt},
        {"no kind", bare(std::nullopt, true), CVTError(data_error::missing_folder_crud)},
        {"no account", bare(folder_crud_type::get, false), CVTError(data_error::missing_account)},
        {"create without label", bare(folder_crud_type::create, true), CVTError(data_error::missing_folder)},
        {"delete without id", bare(folder_crud_type::delete_label, true), CVTError(data_error::missing_folder)},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        env.run({c.op});
        EXPECT_EQ(c.op->error(), c.expected);
        EXPECT_FALSE(c.op->result());
    }
    EXPECT_TRUE(label_calls().empty());
    EXPECT_EQ(env.folders(account), before);
}

TEST_F(LabelCrud, ARefusedChangeIsTheErrorAndNothingIsListed) {
    // A name another label has: Gmail answers 409.
    auto rename = command(work, [](const CVTFolder& f) { return CVTCRUDFoldersConnOperation::rename_label(f, "new label"); });
    env.run({rename});
    ASSERT_TRUE(rename->error());
    EXPECT_EQ(rename->error()->code(), 409);
    // A single line means that the refusal was not retried and that no listing followed. The
    // folder therefore keeps the path "Work".
    EXPECT_EQ(call_lines(), (std::vector<std::string>{"PATCH /gmail/v1/users/me/labels/" + work}));
    EXPECT_EQ(env.folders(account)[work].path, "Work");
}

TEST_F(LabelCrud, VisibilityIsLocalAndSurvivesListings) {
    // The object id is taken out of the transaction because the operations below are given an id,
    // not a folder. It also outlives the record, which the last part of the test uses.
    auto id = env.write([&](os::Transaction& t) {
        return CVTAccountUtility::folder_with_label_id("INBOX", *t.fetch_existing<CVTAccount>(account))->object_id();
    });
    auto hide = make_op<CVTChangeVisibilityFolderDataOperation>();
    hide->folder = id;
    hide->folder_visiblex = 0;
    env.run({hide});
    ASSERT_FALSE(hide->error());
    EXPECT_EQ(env.folders(account)["INBOX"].visible, 0);
    // The switch is stored in the folder alone and sends nothing to Gmail.
    EXPECT_TRUE(label_calls().empty());

    // The rename is there for the listing it triggers. That listing covers INBOX too and must not
    // reset the hidden state to visible.
    auto rename = command(work, [](const CVTFolder& f) { return CVTCRUDFoldersConnOperation::rename_label(f, "Job"); });
    env.run({rename});
    ASSERT_FALSE(rename->error());
    EXPECT_EQ(env.folders(account)["INBOX"].visible, 0);

    auto show = make_op<CVTChangeVisibilityFolderDataOperation>();
    show->folder = id;
    show->folder_visiblex = 1;
    env.run({show});
    EXPECT_EQ(env.folders(account)["INBOX"].visible, 1);

    // With the record removed, the id refers to nothing, and the operation has to report
    // missing_folder instead of finishing as if it had worked.
    env.write([&](os::Transaction& t) { t.remove(t.fetch_existing<CVTFolder>(id)); });
    auto gone = make_op<CVTChangeVisibilityFolderDataOperation>();
    gone->folder = id;
    env.run({gone});
    ASSERT_TRUE(gone->error());
    EXPECT_TRUE(gone->error()->is(data_error::missing_folder));
}

}  // namespace
