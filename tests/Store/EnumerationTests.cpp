#include <gtest/gtest.h>

#include "Store/Enumerations/RecordEnumerations.h"
#include "Store/Enumerations/StoredEnumerations.h"

namespace vantor {
namespace {

TEST(StoredEnumerations, RawValuesMapBackOnlyForTheirCases) {
    EXPECT_EQ(folder_type_from_raw(50), folder_type::all_mail);
    EXPECT_EQ(folder_type_from_raw(2000), folder_type::generic);
    EXPECT_EQ(folder_type_from_raw(304), folder_type::forums);
    for (int raw : {0, 9, 49, 51, 299, 305, 1999, 2001, -1}) EXPECT_FALSE(folder_type_from_raw(raw)) << raw;
    int cases = 0;
    for (int raw = -5; raw < 3000; ++raw) cases += folder_type_from_raw(raw) ? 1 : 0;
    EXPECT_EQ(cases, 15);

    EXPECT_EQ(account_type_from_raw(1), account_type::all);
    EXPECT_FALSE(account_type_from_raw(3));
    EXPECT_FALSE(account_type_from_raw(-1));
    EXPECT_EQ(account_state_from_raw(2), account_state::all);
    EXPECT_FALSE(account_state_from_raw(3));
    EXPECT_EQ(attachment_type_filter_from_raw(1), attachment_type_filter::external);
    EXPECT_FALSE(attachment_type_filter_from_raw(-2));

    EXPECT_EQ(composer_type_from_raw(8), composer_type::custom);
    EXPECT_FALSE(composer_type_from_raw(0));
    EXPECT_FALSE(composer_type_from_raw(9));
    EXPECT_EQ(calendar_action_from_raw(3), calendar_action::maybe);
    EXPECT_FALSE(calendar_action_from_raw(7));
}

}  // namespace
}  // namespace vantor
