/*
 * Checks that case_of turns a stored number into an enumeration case when there is one for it, and
 * gives an empty result for other numbers.
 */
#include <gtest/gtest.h>

#include "Store/Enumerations/RecordEnumerations.h"
#include "Store/Enumerations/StoredEnumerations.h"

namespace vantor {
namespace {

TEST(StoredEnumerations, RawValuesMapBackOnlyForTheirCases) {
    EXPECT_EQ(case_of<folder_type>(50), folder_type::all_mail);
    EXPECT_EQ(case_of<folder_type>(2000), folder_type::generic);
    EXPECT_EQ(case_of<folder_type>(304), folder_type::forums);
    // The numbers sit beside real cases, such as 49 and 51 around 50, so a lookup by range instead
    // of exact value would fail here.
    for (int raw : {0, 9, 49, 51, 299, 305, 1999, 2001, -1}) EXPECT_FALSE(case_of<folder_type>(raw)) << raw;
    int cases = 0;
    // Sweeps -5 to 2999 and counts the accepted numbers, so a case added or lost in that range
    // changes the 15.
    for (int raw = -5; raw < 3000; ++raw) cases += case_of<folder_type>(raw) ? 1 : 0;
    EXPECT_EQ(cases, 15);

    EXPECT_EQ(case_of<account_type>(1), account_type::all);
    EXPECT_FALSE(case_of<account_type>(3));
    EXPECT_FALSE(case_of<account_type>(-1));
    EXPECT_EQ(case_of<account_state>(2), account_state::all);
    EXPECT_FALSE(case_of<account_state>(3));
    EXPECT_EQ(case_of<attachment_type_filter>(1), attachment_type_filter::external);
    EXPECT_FALSE(case_of<attachment_type_filter>(-2));

    EXPECT_EQ(case_of<composer_type>(8), composer_type::custom);
    // Zero is refused here, while calendar_action and the others have their own limits.
    EXPECT_FALSE(case_of<composer_type>(0));
    EXPECT_FALSE(case_of<composer_type>(9));
    EXPECT_EQ(case_of<calendar_action>(3), calendar_action::maybe);
    EXPECT_FALSE(case_of<calendar_action>(7));
}

}  // namespace
}  // namespace vantor
