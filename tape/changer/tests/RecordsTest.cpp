// Model classes by product identification, and the element and running-test lists.
#include "Records.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace
{

int32_t classOf(const std::string& product)
{
    // INQUIRY's product field: 16 bytes padded with blanks.
    std::string field = product;
    // Also cuts a longer name to 16, and turns the empty name into 16 blanks, so the function
    // meets a full-width field as a device would send it.
    field.resize(16, ' ');
    return ModelClassOf(reinterpret_cast<const uint8_t*>(field.data()), field.size());
}

TEST(ModelClass, ByProductIdentificationPrefix)
{
    // The table's names match as prefixes, so "Rondel M60X" and "6102-RKQ 2" keep their class. One
    // character too few, another case or a leading blank breaks the match and gives the basic
    // class.
    struct Case
    {
        const char* product;
        int32_t modelClass;
    } cases[] = {
        {"Rondel M60", MODEL_CLASS_M60},     {"QX-418K", MODEL_CLASS_M60},
        {"BRN7241-KM", MODEL_CLASS_M60},     {"Rondel M60X", MODEL_CLASS_M60},
        {"Rondel j9300", MODEL_CLASS_J9300}, {"Rondel j460", MODEL_CLASS_J460},
        {"6102-RKQ", MODEL_CLASS_J460},      {"6102-RKQ 2", MODEL_CLASS_J460},
        {"Rondel j46", MODEL_CLASS_BASIC},   {"rondel j460", MODEL_CLASS_BASIC},
        {" Rondel j460", MODEL_CLASS_BASIC}, {"Rondel M6", MODEL_CLASS_BASIC},
        {"SIMLIB 8000", MODEL_CLASS_BASIC},  {"", MODEL_CLASS_BASIC},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(c.modelClass, classOf(c.product)) << c.product;
    }
}

TEST(ModelClass, ShortProductFieldMatchesNothing)
{
    const char* id = "Rondel j460";
    // The length covers just "Rondel", while the memory behind it would complete a match. The
    // basic class therefore shows that the length is obeyed.
    EXPECT_EQ(MODEL_CLASS_BASIC, ModelClassOf(reinterpret_cast<const uint8_t*>(id), 6));
    EXPECT_EQ(MODEL_CLASS_BASIC, ModelClassOf(nullptr, 0));
}

TEST(ModelClass, ExportedTablesEndWithNull)
{
    EXPECT_STREQ("Rondel M60", IDM60Library[0]);
    EXPECT_STREQ("BRN7241-KM", IDM60Library[2]);
    // A reader of these tables stops at the null entry, so it must stay last when a name is added.
    EXPECT_EQ(nullptr, IDM60Library[3]);
    EXPECT_STREQ("Rondel j9300", IDj9300Library[0]);
    EXPECT_EQ(nullptr, IDj9300Library[1]);
    EXPECT_STREQ("6102-RKQ", IDj460Library[1]);
    EXPECT_EQ(nullptr, IDj460Library[2]);
    EXPECT_STREQ("No test 0", TestDescs[0]);
    EXPECT_STREQ("Slot to IE Movement Test", TestDescs[11]);
    EXPECT_STREQ("Eject Test", TestDescs[12]);
    // The texts are indexed by test id, 0 to 12, with the null directly behind the last one.
    EXPECT_EQ(nullptr, TestDescs[13]);
    EXPECT_STREQ("Corvane shared library for Vorn diagnostics version 5.3", verString);
}

KELDElement_struct* element(int32_t address, int32_t type, bool full)
{
    // calloc leaves next null and the other fields zero. The caller owns the element until it is
    // pushed on a list that frees it.
    auto* e = static_cast<KELDElement_struct*>(std::calloc(1, sizeof(KELDElement_struct)));
    e->address = address;
    e->type = type;
    e->full = full ? 1 : 0;
    return e;
}

// Inserts at the head, through a reference so that the caller's pointer moves; elements pushed in
// turn are therefore listed last to first.
void push(KELDElement_struct*& list, KELDElement_struct* e)
{
    e->next = list;
    list = e;
}

std::vector<int32_t> addresses(const KELDElement_struct* list)
{
    std::vector<int32_t> out;
    for (; list != nullptr; list = list->next)
    {
        out.push_back(list->address);
    }
    return out;
}

class Lists : public ::testing::Test
{
protected:
    void TearDown() override
    {
        // A braced list of plain pointers would hold copies. The reference wrappers bind l to the
        // members themselves, so the removal also resets a and b.
        for (KELDElement_struct*& l : {std::ref(a), std::ref(b)})
        {
            RemoveAllElementsFromList(l);
        }
        if (test != nullptr)
        {
            // The lists hung on the record are not emptied by the test; releasing them is left to
            // this call.
            FreeTestRecord(test);
        }
    }
    // All three start null, so TearDown works for a test that fills none or just some of them.
    KELDElement_struct* a = nullptr;
    KELDElement_struct* b = nullptr;
    KELDTest_struct* test = nullptr;
};

TEST_F(Lists, RefillCopiesOneTypeInReverseOrder)
{
    push(a, element(0x10, KELD_ELEMENT_MAILBOX, false));
    push(a, element(0x1000, KELD_ELEMENT_SLOT, true));
    push(a, element(0x11, KELD_ELEMENT_MAILBOX, true));
    push(a, element(0x1001, KELD_ELEMENT_SLOT, false));
    // a runs 0x1001, 0x11, 0x1000, 0x10
    EXPECT_EQ(2, RefillElementList(b, a, KELD_ELEMENT_SLOT));
    EXPECT_EQ((std::vector<int32_t>{0x1000, 0x1001}), addresses(b));
    // Emptied between the calls so that b shows what the next refill alone produced.
    RemoveAllElementsFromList(b);
    // Type 0 selects every element, whatever its type.
    EXPECT_EQ(4, RefillElementList(b, a, 0));
    EXPECT_EQ((std::vector<int32_t>{0x10, 0x1000, 0x11, 0x1001}), addresses(b));
    EXPECT_EQ(4u, ElementListLength(a)); // the source is untouched
    RemoveAllElementsFromList(b);
    EXPECT_EQ(0, RefillElementList(b, a, KELD_ELEMENT_DRIVE));
    EXPECT_EQ(nullptr, b);
}

TEST_F(Lists, RemoveFindAndIndex)
{
    // Pushing 0 to 3 at the head gives the list 3, 2, 1, 0, so index 0 is address 3 and index 4 is
    // past the end.
    for (int32_t i = 0; i < 4; ++i)
    {
        push(a, element(i, KELD_ELEMENT_SLOT, false));
    }
    EXPECT_EQ(2, findElementByAddress(a, 2)->address);
    EXPECT_EQ(nullptr, findElementByAddress(a, 9));
    EXPECT_EQ(3, ElementAt(a, 0)->address);
    EXPECT_EQ(0, ElementAt(a, 3)->address);
    EXPECT_EQ(nullptr, ElementAt(a, 4));
    RemoveElementFromList(a, findElementByAddress(a, 2));
    EXPECT_EQ((std::vector<int32_t>{3, 1, 0}), addresses(a));
    KELDElement_struct* stranger = element(7, KELD_ELEMENT_SLOT, false);
    RemoveElementFromList(a, stranger); // not in the list: nothing happens
    EXPECT_EQ(3u, ElementListLength(a));
    // Removal did not find this element and so did not free it; it still belongs to the test.
    std::free(stranger);
    RemoveElementFromList(a, ElementAt(a, 0));
    // The head has just gone, so the list is 1, 0 and index 1 is the tail. Removal is thus tried
    // in the middle, at the head and at the end.
    RemoveElementFromList(a, ElementAt(a, 1));
    EXPECT_EQ((std::vector<int32_t>{1}), addresses(a));
    RemoveAllElementsFromList(a);
    EXPECT_EQ(nullptr, a);
}

TEST_F(Lists, CountElementOverAllLists)
{
    test = static_cast<KELDTest_struct*>(std::calloc(1, sizeof(KELDTest_struct)));
    test->slots = 99; // stale counts are reset
    for (int32_t i = 0; i < 10; ++i)
    {
        // Both branches are lvalues of one type, so push receives the chosen list head itself and
        // not a copy.
        push(i < 4 ? test->fullList : test->emptyList,
             element(0x1000 + i, KELD_ELEMENT_SLOT, i < 4));
    }
    push(test->emptyList, element(0x10, KELD_ELEMENT_MAILBOX, false));
    push(test->emptyList, element(0x11, KELD_ELEMENT_MAILBOX, false));
    push(test->driveList, element(0x100, KELD_ELEMENT_DRIVE, true));
    push(test->driveList, element(0x101, KELD_ELEMENT_DRIVE, false));
    push(test->pickerList, element(1, KELD_ELEMENT_PICKER, false));
    CountElement(test);
    EXPECT_EQ(10, test->slots);
    EXPECT_EQ(4, test->fullSlots);
    EXPECT_EQ(2, test->mailboxes);
    EXPECT_EQ(0, test->fullMailboxes);
    EXPECT_EQ(2, test->drives);
    EXPECT_EQ(1, test->fullDrives);
    EXPECT_EQ(1, test->pickers);
    EXPECT_EQ(0, test->fullPickers);
    // 10 slots, 2 mailboxes, 2 drives and 1 picker make 15; full are 4 slots and 1 drive, which
    // makes 5.
    EXPECT_EQ(15, test->elements);
    EXPECT_EQ(5, test->fullElements);

    push(test->inventoryList, element(0x1100, KELD_ELEMENT_SLOT, true));
    push(test->inventoryList, element(0x500, 9, true)); // another type: only the totals
    CountElement(test);
    EXPECT_EQ(11, test->slots);
    EXPECT_EQ(5, test->fullSlots);
    // Both new elements count here, 15 + 2, but type 9 belongs to no class, so the four class
    // counts add up to 16.
    EXPECT_EQ(17, test->elements);
    EXPECT_EQ(7, test->fullElements);
}

TEST(RunningTests, OnlyUnfinishedRecordsCount)
{
    KELDTest_struct finished{};
    finished.deviceNumber = 1;
    finished.finished = true;
    KELDTest_struct running{};
    running.deviceNumber = 2;
    running.handle = 7;
    // The list is finished, then running, so device 2 and handle 7 are found by going past the
    // first record.
    finished.next = &running;
    finished.handle = 6;
    // The global head is borrowed for records on this stack and put back at the end; otherwise
    // later code would follow a dangling pointer. The checks in between are EXPECTs, so a failure
    // still reaches the last line.
    KELDTest_struct* saved = gpKELDFirst;
    gpKELDFirst = &finished;
    // Device 1 has a record, but a finished one, so it counts as free, just like device 3, which
    // has none.
    EXPECT_FALSE(CheckForRunningTests(1));
    EXPECT_TRUE(CheckForRunningTests(2));
    EXPECT_FALSE(CheckForRunningTests(3));
    EXPECT_EQ(&running, FindTestByHandle(7));
    EXPECT_EQ(nullptr, FindTestByHandle(0));
    gpKELDFirst = saved;
}

} // namespace
