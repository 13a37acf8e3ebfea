/*
 * Checks that EsiRefTypes::RefTypeID turns ESI's ref type names into numbers, reporting through a
 * flag whether the table lists the name at all, and that FirstMeeting answers true only the first
 * time a process meets an unlisted name. The table's lookup and the process-wide memory of
 * FirstMeeting are tested apart.
 */
#include <gtest/gtest.h>

#include "esifeed/EsiRefTypes.h"

// The numbers the desktop product knows for ESI's kinds (CCP's, newer kinds with gaps between
// them), the kinds without one, and kinds the table has never heard of.
TEST(EsiRefTypesTest, KindsReadAsTheXmlApisNumbers) {
    // refTypeID -1 with listed true is a name the table knows without a number
    // (agent_mission_security_tax); -1 with listed false is a name it never heard of
    // (contract_reward_added).
    struct Case {
        const char* refType;
        std::int32_t refTypeID;
        bool listed;
    };
    const Case cases[] = {
        {"player_trading", 1, true},
        {"market_transaction", 2, true},
        {"player_donation", 10, true},
        {"office_rental_fee", 13, true},
        {"bounty", 16, true},
        {"bounty_prize", 17, true},
        {"insurance", 19, true},
        {"agent_mission_reward", 33, true},
        {"cspa", 35, true},
        {"corporation_account_withdrawal", 37, true},
        {"market_escrow", 42, true},
        {"brokers_fee", 46, true},
        {"transaction_tax", 54, true},
        {"manufacturing", 56, true},
        {"contract_auction_bid", 63, true},
        {"contract_price", 71, true},
        {"contract_brokers_fee", 72, true},
        {"contract_sales_tax", 73, true},
        {"contract_reward_deposited", 83, true},
        {"contract_reward_deposited_corp", 84, true},
        {"contract_reward_added", -1, false},
        {"bounty_prizes", 85, true},
        {"planetary_import_tax", 96, true},
        {"planetary_export_tax", 97, true},
        {"corporate_reward_payout", 99, true},
        {"industry_job_tax", 120, true},
        {"reprocessing_tax", 127, true},
        {"daily_challenge_reward", 148, true},
        {"market_provider_tax", 149, true},
        {"ess_escrow_transfer", 155, true},
        {"under_construction", 166, true},
        {"allignment_based_gate_toll", 168, true},
        {"insurgency_suppression_contribution_reward", 173, true},
        {"cosmetic_market_skin_transaction", 183, true},
        {"freelance_jobs_reward_corporation_tax", 191, true},
        {"gm_plex_fee_refund", 192, true},
        {"achievement_category_milestone_reward", -1, true},
        {"achievement_milestone_reward", -1, true},
        {"agent_mission_security_tax", -1, true},
        {"campaign_objective_isk_reward", -1, true},
        {"industry_security_tax", -1, true},
        {"market_security_tax", -1, true},
        {"npc_bounty_security_tax", -1, true},
        {"a_kind_from_next_year", -1, false},
        {"", -1, false},
        {"Market_Transaction", -1, false},
    };
    for (const Case& c : cases) {
        // The flag starts as the opposite of the expected value, so the check proves RefTypeID
        // writes it in both directions.
        bool listed = !c.listed;
        // Names match exactly: "Market_Transaction", differing only in case, and the empty name
        // are unlisted.
        EXPECT_EQ(EsiRefTypes::RefTypeID(c.refType, &listed), c.refTypeID) << c.refType;
        EXPECT_EQ(listed, c.listed) << c.refType;
    }
    // A lower bound, so kinds added to the table do not break the test.
    EXPECT_GE(EsiRefTypes::Size(), 162);
}

// The memory lasts the whole process, so these names must be used by no other test, or their first
// call here would already be false.
TEST(EsiRefTypesTest, AnUnlistedKindIsMetOnceAProcess) {
    EXPECT_TRUE(EsiRefTypes::FirstMeeting("a_kind_met_in_this_test"));
    EXPECT_FALSE(EsiRefTypes::FirstMeeting("a_kind_met_in_this_test"));
    EXPECT_TRUE(EsiRefTypes::FirstMeeting("another_kind_met_in_this_test"));
}
