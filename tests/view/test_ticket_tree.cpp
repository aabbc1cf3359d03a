// SPDX-License-Identifier: GPL-2.0-or-later
// The ticket tree: what it shows for each state of the listings, its images, the remaining-life bands and the
// expand/collapse memory across rebuilds.
#include "tests/view/FakeListing.h"
#include "tests/view/ViewTestSupport.h"

#include "view/CTavroTray.h"
#include "view/CommandIds.h"
#include "view/Images.h"
#include "view/TimeBand.h"
#include "view/ViewGlobals.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QTreeWidget>

#include <atomic>
#include <sstream>
#include <thread>

using tavro::test::FakeListing;
using tavro::test::FakeTicket;

namespace {

// Feeds made-up Kerberos listings to a main window and checks what the tree view makes of them. A
// test fills the records and tickets of the current FakeListing, calls rebuild(), which runs the
// update command and draws the resulting tree as an outline, and compares that text with one drawn
// from Node literals. The command also leaves results in the globals ticketSnapshot and
// krb5TimeBand, so the fixture clears the snapshot before a test. Remaining life is counted
// against this fixed time: a ticket issued at kNow - 60 for 36000 seconds has 35940 left.
constexpr uint32_t kNow = 1'800'000'000;

/// The expected shape of a tree: a node's text, image and children, drawn as an indented outline.
struct Node
{
    std::string text;
    int image;
    std::vector<Node> children = {};
};

// Joins the tree into one string, so that a mismatch shows as a difference between two readable
// outlines. The indent is two spaces a level: none for a principal, 2 for a protocol, 4 for a
// ticket and 6 for a detail line.
std::string outline(const std::vector<Node>& nodes, int depth = 0)
{
    std::ostringstream out;
    for (const Node& node : nodes) {
        out << std::string(size_t(depth) * 2, ' ') << '[' << node.image << "] \"" << node.text << "\"\n";
        out << outline(node.children, depth + 1);
    }
    return out.str();
}

// Copies an item and, by recursion, everything below it in child order. The image number comes
// from the view's own data role, not from the icon.
Node nodeOf(const QTreeWidgetItem* item)
{
    Node node{item->text(0).toStdString(), item->data(0, CTavroView::kImageRole).toInt()};
    for (int i = 0; i < item->childCount(); ++i)
        node.children.push_back(nodeOf(item->child(i)));
    return node;
}

std::string outlineOf(const QTreeWidget* tree)
{
    std::vector<Node> nodes;
    for (int i = 0; i < tree->topLevelItemCount(); ++i)
        nodes.push_back(nodeOf(tree->topLevelItem(i)));
    return outline(nodes);
}

class TicketTree : public testing::Test
{
protected:
    // The fake listing and an empty snapshot are in place before the window is created, so nothing
    // left by an earlier test can reach its first display. The clock is replaced afterwards
    // because that needs the view.
    void SetUp() override
    {
        FakeListing::install();
        ClearTicketSnapshot();
        m_window.create();
        m_window.view->setClock([] { return int64_t(kNow); });
    }

    FakeListing& listing() { return FakeListing::current(); }
    QTreeWidget* tree() { return m_window.view->tree(); }

    // Relies on the command having done its work when OnCommand() returns, since the outline is
    // read straight after. If the rebuild is skipped, the result is the tree as it stood.
    std::string rebuild()
    {
        m_window.view->OnCommand(ID_UPDATE_DISPLAY);
        return outlineOf(tree());
    }

    tavro::test::MainWindowFixture m_window;
};

TEST_F(TicketTree, NoTicketsIsOneNodeAndGreysDestroy)
{
    EXPECT_EQ(rebuild(), outline({{" No Tickets/Tokens ", kImagePrincipalNone}}));
    EXPECT_FALSE(m_window.frame->action(ID_DESTROY_TICKETS)->isEnabled());
    EXPECT_EQ(m_window.view->tray()->image(), kImagePrincipalNone);
}

TEST_F(TicketTree, KerberosFiveTicketsWithTheirDetailLines)
{
    listing().krb5.record = FakeListing::record("alice@EXAMPLE.TEST", TICKETS_VALID, kNow - 60, 36000);
    listing().krb5.tickets = {
        {"12/21/26 14:00  12/22/26 00:00  krbtgt/EXAMPLE.TEST@EXAMPLE.TEST",
         "Ticket: aes256-cts-hmac-sha1-96",
         "Session key: aes256-cts-hmac-sha1-96",
         {"Flags: FRI", "Addresses: (none)"}},
        {"12/21/26 14:01  12/22/26 00:00  host/a.example.test@EXAMPLE.TEST"},
    };
    // The ticket and session key lines have images of their own, the further details share the
    // plain item image. The second ticket was given no details and has no children. Kerberos Four
    // is available but empty: its node stays, childless, with the expired image.
    const std::string expected = outline({
        {"alice@EXAMPLE.TEST",
         kImagePrincipalGood,
         {{"Kerberos Five Tickets",
           kImageStackGood,
           {{"12/21/26 14:00  12/22/26 00:00  krbtgt/EXAMPLE.TEST@EXAMPLE.TEST",
             kImageTicketGood,
             {{"Ticket: aes256-cts-hmac-sha1-96", kImageDetailPadlock},
              {"Session key: aes256-cts-hmac-sha1-96", kImageDetailKey},
              {"Flags: FRI", kImageItem},
              {"Addresses: (none)", kImageItem}}},
            {"12/21/26 14:01  12/22/26 00:00  host/a.example.test@EXAMPLE.TEST", kImageTicketGood}}},
          {"Kerberos Four Tickets", kImageStackExpired}}},
    });
    EXPECT_EQ(rebuild(), expected);
    EXPECT_TRUE(m_window.frame->action(ID_DESTROY_TICKETS)->isEnabled());
    EXPECT_EQ(m_window.view->tray()->image(), kImagePrincipalGood);
}

TEST_F(TicketTree, KerberosFourTicketsOnly)
{
    listing().krb4.record = FakeListing::record("bob@ATHENA.TEST", TICKETS_VALID, kNow - 60, 36000);
    listing().krb4.tickets = {{"12/21/26 14:00  12/22/26 00:00  krbtgt.ATHENA.TEST@ATHENA.TEST"}};
    EXPECT_EQ(rebuild(),
              outline({{"bob@ATHENA.TEST",
                        kImagePrincipalGood,
                        {{"Kerberos Five Tickets", kImageStackExpired},
                         {"Kerberos Four Tickets",
                          kImageStackGood,
                          {{"12/21/26 14:00  12/22/26 00:00  krbtgt.ATHENA.TEST@ATHENA.TEST", kImageTicketGood}}}}}}));
}

TEST_F(TicketTree, BothProtocolsTheKerberosFivePrincipalFirst)
{
    listing().krb5.record = FakeListing::record("alice@EXAMPLE.TEST", TICKETS_VALID, kNow - 60, 36000);
    listing().krb5.tickets = {{"krbtgt five"}};
    // 540 of these 600 seconds are left, which is in the low range, while Kerberos Five beside it
    // still has 35940. The protocols are graded separately, and the principal shows the good image
    // here.
    listing().krb4.record = FakeListing::record("alice@EXAMPLE.TEST", TICKETS_VALID, kNow - 60, 600);
    listing().krb4.tickets = {{"krbtgt four"}};
    EXPECT_EQ(rebuild(), outline({{"alice@EXAMPLE.TEST",
                                   kImagePrincipalGood,
                                   {{"Kerberos Five Tickets", kImageStackGood, {{"krbtgt five", kImageTicketGood}}},
                                    {"Kerberos Four Tickets", kImageStackLow, {{"krbtgt four", kImageTicketLow}}}}}}));
}

TEST_F(TicketTree, UnavailableProtocolsAreMarkedAndCountAsNoTickets)
{
    // Without the Kerberos 5 library there is nothing to list; a record that still claims tickets is overruled.
    FakeListing::install(/*krb4Available=*/true, /*krb5Available=*/false);
    listing().krb5.record = FakeListing::record("", TICKETS_VALID, kNow - 60, 36000);
    listing().krb4.record = FakeListing::record("bob@ATHENA.TEST", TICKETS_VALID, kNow - 60, 36000);
    listing().krb4.tickets = {{"krbtgt four"}};
    EXPECT_EQ(rebuild(),
              outline({{"bob@ATHENA.TEST",
                        kImagePrincipalGood,
                        {{"Kerberos Five Tickets (Not Available)", kImageStackNotAvailable},
                         {"Kerberos Four Tickets", kImageStackGood, {{"krbtgt four", kImageTicketGood}}}}}}));
    // The record said TICKETS_VALID; the rebuild has to write the correction back to the snapshot,
    // not just leave the tickets out of the tree.
    EXPECT_EQ(ticketSnapshot.krb5.state, TICKETS_NONE);

    FakeListing::install(/*krb4Available=*/false, /*krb5Available=*/true);
    listing().krb4.record = FakeListing::record("bob@ATHENA.TEST", TICKETS_VALID, kNow - 60, 36000);
    listing().krb5.record = FakeListing::record("alice@EXAMPLE.TEST", TICKETS_VALID, kNow - 60, 36000);
    listing().krb5.tickets = {{"five"}};
    EXPECT_EQ(rebuild(), outline({{"alice@EXAMPLE.TEST",
                                   kImagePrincipalGood,
                                   {{"Kerberos Five Tickets", kImageStackGood, {{"five", kImageTicketGood}}},
                                    {"Kerberos Four Tickets (Not Available)", kImageStackNotAvailable}}}}));
    EXPECT_EQ(ticketSnapshot.krb4.state, TICKETS_NONE);

    // With no tickets on either side the tree is the single node, without the two (Not Available)
    // nodes.
    FakeListing::install(false, false);
    EXPECT_EQ(rebuild(), outline({{" No Tickets/Tokens ", kImagePrincipalNone}}));
}

TEST_F(TicketTree, EmptyKerberosFivePrincipalFallsBackToKerberosFour)
{
    listing().krb5.record = FakeListing::record("", TICKETS_VALID, kNow - 60, 36000);
    listing().krb5.tickets = {{"five"}};
    listing().krb4.record = FakeListing::record("bob@ATHENA.TEST", TICKETS_VALID, kNow - 60, 36000);
    listing().krb4.tickets = {{"four"}};
    rebuild();
    EXPECT_EQ(tree()->topLevelItem(0)->text(0), QStringLiteral("bob@ATHENA.TEST"));
}

// One remaining life in seconds and what it must lead to: the band number and the image at the
// ticket, protocol and principal level.
struct BandCase
{
    int left;
    TimeBand band;
    int ticketImage;
    int protocolImage;
    int principalImage;
};

class TicketTreeBands : public TicketTree, public testing::WithParamInterface<BandCase>
{
};

TEST_P(TicketTreeBands, RemainingLifeChoosesBandAndImages)
{
    const BandCase& c = GetParam();
    const uint32_t lifetime = 36000;
    // The issue time is worked back from the wanted rest: for 600 left it is kNow - 35400, and
    // 35400 + 600 gives the lifetime of 36000.
    listing().krb5.record =
        FakeListing::record("alice@EXAMPLE.TEST", TICKETS_VALID, uint32_t(kNow + c.left - lifetime), lifetime);
    listing().krb5.tickets = {{"krbtgt"}};
    rebuild();
    EXPECT_EQ(krb5TimeBand.load(), c.band);
    const QTreeWidgetItem* root = tree()->topLevelItem(0);
    EXPECT_EQ(root->data(0, CTavroView::kImageRole).toInt(), c.principalImage);
    const QTreeWidgetItem* five = root->child(0);
    EXPECT_EQ(five->data(0, CTavroView::kImageRole).toInt(), c.protocolImage);
    EXPECT_EQ(five->child(0)->data(0, CTavroView::kImageRole).toInt(), c.ticketImage);
    // A record handed in as TICKETS_VALID is turned into TICKETS_EXPIRED by the rebuild once
    // nothing is left; 0 seconds already counts as expired.
    EXPECT_EQ(ticketSnapshot.krb5.state, c.left <= 0 ? TICKETS_EXPIRED : TICKETS_VALID);
}

// The limits belong to the lower band: 600 is band 3 and 601 is band 4. The images change less
// often than the bands, from low to good between 900 and 901. A case name may not hold a minus
// sign, so a negative left would need another name function.
INSTANTIATE_TEST_SUITE_P(
    Limits, TicketTreeBands,
    testing::Values(BandCase{0, 1, kImageTicketExpired, kImageStackExpired, kImagePrincipalExpired},
                    BandCase{1, 2, kImageTicketLow, kImageStackLow, kImagePrincipalLow},
                    BandCase{600, 3, kImageTicketLow, kImageStackLow, kImagePrincipalLow},
                    BandCase{601, 4, kImageTicketLow, kImageStackLow, kImagePrincipalLow},
                    BandCase{900, 4, kImageTicketLow, kImageStackLow, kImagePrincipalLow},
                    BandCase{901, 5, kImageTicketGood, kImageStackGood, kImagePrincipalGood},
                    BandCase{1200, 5, kImageTicketGood, kImageStackGood, kImagePrincipalGood},
                    BandCase{1201, 6, kImageTicketGood, kImageStackGood, kImagePrincipalGood}),
    [](const testing::TestParamInfo<BandCase>& info) { return "left_" + std::to_string(info.param.left); });

// The state decides before the time does: 5000 seconds mean nothing without tickets. With valid
// tickets a negative rest is band 1, not 0, and 300 still belongs to band 2.
TEST(TimeBand, NoTicketsIsBandZeroWhateverIsLeft)
{
    TicketInfo none{};
    EXPECT_EQ(ComputeTimeBand(none, 5000), 0);
    TicketInfo valid{};
    valid.state = TICKETS_VALID;
    EXPECT_EQ(ComputeTimeBand(valid, -5), 1);
    EXPECT_EQ(ComputeTimeBand(valid, 300), 2);
    EXPECT_EQ(ComputeTimeBand(valid, 301), 3);
}

TEST_F(TicketTree, ExpandAndCollapseAreRememberedAcrossRebuilds)
{
    listing().krb5.record = FakeListing::record("alice@EXAMPLE.TEST", TICKETS_VALID, kNow - 60, 36000);
    listing().krb5.tickets = {{"krbtgt"}};
    listing().krb4.record = FakeListing::record("alice@EXAMPLE.TEST", TICKETS_VALID, kNow - 60, 36000);
    listing().krb4.tickets = {{"four"}};
    rebuild();
    // The first build shows the principal collapsed.
    EXPECT_FALSE(tree()->topLevelItem(0)->isExpanded());

    // The order matters: Kerberos Five is opened while its parent is open and the parent is then
    // closed, so the two must be remembered apart.
    tree()->expandItem(tree()->topLevelItem(0));
    tree()->expandItem(tree()->topLevelItem(0)->child(0));
    tree()->collapseItem(tree()->topLevelItem(0));
    // In this memory 0 is a node nobody touched, 1 one last collapsed and 2 one last expanded.
    EXPECT_EQ(m_window.view->expandMemory().root, 1);
    EXPECT_EQ(m_window.view->expandMemory().krb5, 2);
    EXPECT_EQ(m_window.view->expandMemory().krb4, 0);
    EXPECT_EQ(LayoutPending.load(), 1);

    rebuild();
    const QTreeWidgetItem* root = tree()->topLevelItem(0);
    EXPECT_FALSE(root->isExpanded());
    EXPECT_TRUE(root->child(0)->isExpanded());
    EXPECT_FALSE(root->child(1)->isExpanded());

    tree()->expandItem(tree()->topLevelItem(0));
    tree()->expandItem(tree()->topLevelItem(0)->child(1));
    rebuild();
    EXPECT_TRUE(tree()->topLevelItem(0)->isExpanded());
    EXPECT_TRUE(tree()->topLevelItem(0)->child(1)->isExpanded());
    // Rebuilding itself is nobody's expanding.
    EXPECT_EQ(m_window.view->expandMemory().root, 2);
}

TEST_F(TicketTree, LockHeldElsewhereSkipsTheRebuild)
{
    listing().krb5.record = FakeListing::record("alice@EXAMPLE.TEST", TICKETS_VALID, kNow - 60, 36000);
    listing().krb5.tickets = {{"krbtgt"}};
    const std::string before = rebuild();
    listing().krb5.tickets = {{"krbtgt"}, {"another"}};
    std::atomic<bool> held{false};
    std::atomic<bool> done{false};
    // The lock is held by another thread until done is set. Both flags are captured by reference,
    // so the thread has to be joined before they go out of scope.
    std::thread holder([&] {
        TicketLocker locker(ticketSnapshot.lock);
        held = true;
        while (!done)
            std::this_thread::yield();
    });
    // Without this wait the rebuild could run before the lock is taken and would then succeed.
    while (!held)
        std::this_thread::yield();
    // An EXPECT and not an ASSERT: returning here would leave the thread unjoined, and destroying
    // a joinable std::thread ends the program.
    EXPECT_EQ(rebuild(), before);
    done = true;
    holder.join();
    EXPECT_NE(rebuild(), before);
}

} // namespace
