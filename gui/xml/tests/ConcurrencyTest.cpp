// The stores that discovery, status polling and the display thread share, used from
// several threads at once as the program does.
#include "gui/xml/DiscoveryDocuments.h"
#include "gui/xml/StatusDocuments.h"

#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <thread>
#include <vector>

using namespace ZorbixGui;

// One thread writes while this one reads until done is set. A reader may find nothing yet or the
// complete value, but never anything in between.
TEST(SharedStoresTest, DiscoveryWritesWhileTheDisplayReads)
{
    DiscoveryDocuments docs;
    std::atomic<bool> done{false};
    std::thread discovery(
        [&]
        {
            for (int i = 0; i < 2000; ++i)
            {
                docs.setCapabilities("T" + std::to_string(i), "abort");
                if (i == 1000)
                {
                    docs.setDeviceXML("<tree/>");
                }
            }
            docs.setTestXML("<tree></tree>");
            done = true;
        });
    while (!done)
    {
        // T500 is absent until the writer reaches it, so both an empty answer and "abort" are
        // right.
        std::optional<std::string> caps = docs.getCapabilities("T500");
        ASSERT_TRUE(!caps || *caps == "abort");
        // View 1 is the device document, set halfway through the writes; view 2 is the test
        // document, set last and read after the join.
        std::optional<std::string> view = docs.getXML(1);
        ASSERT_TRUE(!view || *view == "<tree/>");
    }
    discovery.join();
    EXPECT_EQ(docs.getCapabilities("T1999").value(), "abort");
    EXPECT_EQ(docs.getXML(2).value(), "<tree></tree>");
}

// Fifty documents each carry one report for each of 20 requests, numbered cycle * 20 + r, so
// request 3 receives 3, 23, 43 and so on.
TEST(SharedStoresTest, ReportsArriveWhileResultsAreRead)
{
    RequestKeyStore keys;
    std::atomic<bool> done{false};
    std::thread status(
        [&]
        {
            for (int cycle = 0; cycle < 50; ++cycle)
            {
                std::string doc = "<reportMap>";
                for (int r = 0; r < 20; ++r)
                {
                    const std::string id = std::to_string(r);
                    doc += "<report><_Key>" + id + "__1__" + std::to_string(cycle * 20 + r) +
                           "</_Key><requestKey>" + id + "</requestKey></report>";
                }
                // The store callback does nothing, as only the key store is shared between the
                // threads here.
                parseReports(
                    doc + "</reportMap>", keys,
                    [](const std::string&, const std::string&, const TextAttributes&) {}, nullptr);
            }
            done = true;
        });
    // Each request's list only grows, in arrival order.
    while (!done)
    {
        for (const std::string& id : keys.ids())
        {
            // The list is a copy taken at one moment, so it can be walked while the other thread
            // adds keys.
            std::vector<std::string> list = keys.keys(id).value();
            for (size_t i = 1; i < list.size(); ++i)
            {
                // Compares neighbours as numbers, since as text "103" would sort before "23".
                ASSERT_LT(std::stoi(list[i - 1]), std::stoi(list[i])) << id;
            }
        }
    }
    status.join();
    ASSERT_EQ(keys.size(), 20u);
    for (const std::string& id : keys.ids())
    {
        // Fifty keys per request prove that no report was lost or stored twice.
        EXPECT_EQ(keys.keys(id)->size(), 50u) << id;
    }
}
