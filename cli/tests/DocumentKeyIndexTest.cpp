// Objects of a map found by their keys as a document of the map reads them back.
#include "DocumentKeyIndex.h"

#include "zrm/interface.h"

#include <gtest/gtest.h>

using namespace VornDiags::BriskCli;

namespace
{

TEST(DocumentKeyIndex, FindsEachKeyAsTheDocumentReadsItBack)
{
    struct Case
    {
        std::string key;      // in the map
        std::string readBack; // in a document of it
    };
    // References in a key are resolved, so A&#65;B reads back as AAB, while a bare < or & stays.
    // An invalid UTF-8 byte, a control character and U+FFFE come back as U+FFFD, the bytes EF BF
    // BD, and a carriage return as a line feed.
    const Case cases[] = {
        {"plain", "plain"},
        {"A&amp;B", "A&B"},
        {"A&lt;B", "A<B"},
        {"A&#65;B", "AAB"},
        {"A<B & C", "A<B & C"},
        {std::string("Latin\xe9"), "Latin\xEF\xBF\xBD"},
        {std::string("control\x01"), "control\xEF\xBF\xBD"},
        {"non\xEF\xBF\xBE", "non\xEF\xBF\xBD"},
        {"carriage\rreturn", "carriage\nreturn"},
    };
    ZRMInterface::Map map("deviceMap");
    for (const Case& c : cases)
        map.setObject(ZRMInterface::LocalizeBase(c.key, "device"));
    const DocumentKeyIndex index(map);
    for (const Case& c : cases)
    {
        // The search takes the form read back, but the object found still carries its key as the
        // map holds it.
        EXPECT_EQ(c.key, index.find(c.readBack).getKeyValue()) << c.key;
    }
    EXPECT_TRUE(index.find("missing").isEmpty());
}

TEST(DocumentKeyIndex, KeysThatReadBackAlikeAreFoundAsNone)
{
    ZRMInterface::Map map("deviceMap");
    // The first two both read back as A&B, so neither is returned for it; the third is unaffected.
    for (const char* key : {"A&amp;B", "A&B", "other"})
        map.setObject(ZRMInterface::LocalizeBase(key, "device"));
    const DocumentKeyIndex index(map);
    EXPECT_TRUE(index.find("A&B").isEmpty());
    EXPECT_EQ("other", index.find("other").getKeyValue());
}

} // namespace
