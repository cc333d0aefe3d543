/*
 * Checks that a receiver status equals another only when kind and port both match, and that
 * enumeration cases turn into their names and back with exact letter case.
 */
#include "app/controller/OverviewState.h"
#include "app/controller/ReceiverStatus.h"
#include "app/controller/SidebarItem.h"

#include <gtest/gtest.h>

namespace vantorel {
namespace {

TEST(ReceiverStatusTest, ListeningCarriesItsPortOthersEqualOnlyThemselves) {
    const ReceiverStatus all[] = {ReceiverStatus::listening(52801), ReceiverStatus::listening(52802),
                                  ReceiverStatus::stopped(), ReceiverStatus::starting(),
                                  ReceiverStatus::failed()};
    // All 25 pairs are compared, in both orders and each with itself, so equality must hold on the
    // diagonal and nowhere else.
    for (std::size_t i = 0; i < std::size(all); ++i) {
        for (std::size_t j = 0; j < std::size(all); ++j) {
            EXPECT_EQ(all[i] == all[j], i == j) << i << " vs " << j;
        }
    }
    EXPECT_EQ(ReceiverStatus(), ReceiverStatus::stopped());
    EXPECT_EQ(ReceiverStatus::listening(52801).port(), 52801);
}

TEST(ViewEnumerationsTest, RawValuesAreCaseNamesAndUnknownGivesNothing) {
    EXPECT_EQ(fromRawValue<SidebarItem>("devices"), SidebarItem::devices);
    // Another letter case is an unknown name.
    EXPECT_EQ(fromRawValue<SidebarItem>("Devices"), std::nullopt);
    EXPECT_EQ(rawValue(OverviewState::localNetworkBlocked), "localNetworkBlocked");
    EXPECT_EQ(allCases<OverviewState>().back(), OverviewState::ready);
}

} // namespace
} // namespace vantorel
