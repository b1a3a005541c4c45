/*
 * Checks what CVTError reports for the enumeration cases it wraps and for errors built from a
 * domain and a code. A table of cases goes through one loop that compares code, name and readable
 * text. A second test pins the length of several enumerations, and a third checks identity, which
 * needs both the enumeration and the position to match. The tests share no state, so their order
 * does not matter.
 */
#include <gtest/gtest.h>

#include "Core/Errors/CVTError.h"

using namespace vantor;

namespace {

TEST(Errors, CodesAreCasePositionsAndDescriptionsFollowTheTable) {
    struct Case {
        CVTError error;
        // Position of the case in its enumeration, counted from zero, so a case inserted earlier
        // shifts the codes after it.
        long code;
        std::string name;
        std::string description;
    };
    // Cases of data_error and action_error without a text of their own fall back to this one, as
    // missing_account does. The enumerations from gmail_error down get a sentence built from their
    // name and code.
    const std::string generic = "A generic error has occured";
    std::vector<Case> cases = {
        {data_error::bypass_op, 0, "bypass_op", generic},
        {data_error::invalid_email, 2, "invalid_email", "Invalid Email"},
        {data_error::account_mail_already_exist, 3, "account_mail_already_exist", "Account already present"},
        {data_error::missing_account, 11, "missing_account", generic},
        {data_error::cannot_tweet, 44, "cannot_tweet", "Cannot post on Twitter"},
        {data_error::invalid_calendar, 53, "invalid_calendar", generic},
        {js_error::invalid_action, 0, "invalid_action", "Invalid Action"},
        {action_error::cannot_execute_none, 0, "cannot_execute_none", generic},
        {action_error::missing_zguid, 20, "missing_zguid", generic},
        {gmail_error::no_query, 3, "no_query", "The operation couldn't be completed. (gmail_error error 3.)"},
        {gmail_error::history_404, 15, "history_404", "The operation couldn't be completed. (gmail_error error 15.)"},
        {operation_error::not_implemented, 2, "not_implemented", "The operation couldn't be completed. (operation_error error 2.)"},
        {draft_error::cannot_delete_recipient, 15, "cannot_delete_recipient", "The operation couldn't be completed. (draft_error error 15.)"},
        {render_error::missing_messages, 4, "missing_messages", "The operation couldn't be completed. (render_error error 4.)"},
        {icon_error::wrong_avatar_url, 4, "wrong_avatar_url", "The operation couldn't be completed. (icon_error error 4.)"},
        {path_error::already_exist, 5, "already_exist", "The operation couldn't be completed. (path_error error 5.)"},
        {imap_error::missing_finfo_op, 2, "missing_finfo_op", "The operation couldn't be completed. (imap_error error 2.)"},
        {attachment_error::no_cal_events, 7, "no_cal_events", "The operation couldn't be completed. (attachment_error error 7.)"},
        {generic_error::missing_device_type, 6, "missing_device_type", "The operation couldn't be completed. (generic_error error 6.)"},
        {login_error::missing_configuration, 3, "missing_configuration", "The operation couldn't be completed. (login_error error 3.)"},
        {html_manager_error::invalid_resource, 0, "invalid_resource", "The operation couldn't be completed. (html_manager_error error 0.)"},
    };
    for (auto& c : cases) {
        // The trace puts the case name on a failure, since the three checks below are shared by
        // every row.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ns_error_code(c.error), c.code);
        EXPECT_EQ(c.error.case_name(), c.name);
        EXPECT_EQ(c.error.localized_description(), c.description);
    }
}

// A size is one more than the last position: invalid_calendar has code 53, so data_error has 54
// cases. Adding or removing a case must change the number here too.
TEST(Errors, EnumerationSizes) {
    EXPECT_EQ(error_enum_traits<data_error>::count, 54);
    EXPECT_EQ(error_enum_traits<action_error>::count, 21);
    EXPECT_EQ(error_enum_traits<gmail_error>::count, 18);  // with the two page-walk failures at its end
    EXPECT_EQ(error_enum_traits<draft_error>::count, 16);
    EXPECT_EQ(error_enum_traits<attachment_error>::count, 8);
    EXPECT_EQ(error_enum_traits<generic_error>::count, 7);
}

TEST(Errors, OutsideErrorsKeepTheirOwnCode) {
    auto http = CVTError::platform(error_domain::http, 404, "Not Found");
    EXPECT_EQ(ns_error_code(http), 404);
    EXPECT_FALSE(http.is_enumeration_case());
    EXPECT_TRUE(http.is_domain(error_domain::http));
    // An http error has a code but no enumeration behind it, so asking it for a case answers
    // false.
    EXPECT_FALSE(http.is(data_error::missing_account));
    // Same position in another enumeration is another error.
    EXPECT_FALSE(CVTError(data_error::missing_data) == CVTError(draft_error::missing_draft_shadow));
    EXPECT_TRUE(CVTError(gmail_error::user_canceled).is(gmail_error::user_canceled));
}

}  // namespace
