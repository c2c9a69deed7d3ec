/*
 * Checks the keyed XML objects from the outside: values go in through setters and come back
 * through getters and toXML, whose text is compared byte for byte. Plain attributes, localized
 * attributes and map entries are each kept sorted by name or key, so the expected strings depend
 * on names and not on the order of the calls. The first tests cover the shared empty constants
 * that failed lookups refer to, the middle ones single objects, and the last ones maps. The map
 * tests also change a source after copying or selecting from it, because maps may share stored
 * objects and a change to one must not show in another.
 */
#include "zrm/interface.h"

#include <common/XmlText.h>

#include "XmlCheck.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

using ZRMInterface::Base;
using ZRMInterface::LocalizeBase;
using ZRMInterface::Map;
using ZRMInterface::String;

namespace
{

// Built while the test program starts: the constants are usable from static
// initialisers of programs that link the library.
const std::string g_separatorAtStart = Base::_SEPARATOR;
// Both values are taken during static initialisation and only compared later. Reading the
// constants inside a test would prove nothing about their state before main.
const std::size_t g_emptyMapCountAtStart = Map::_EMPTY_Map.getObjectCount();
const bool g_emptyObjectAtStart = LocalizeBase::_EMPTY_LocalizeBase.isEmpty();

// Makes a one-language String whose tag, and so its attribute name, is the given name. The empty
// language passed to setLocalString stands for the String's own language, so the value is stored
// under "en".
String text(const std::string& name, const std::string& value)
{
    String s("en", name);
    s.setLocalString("", value);
    return s;
}

TEST(Constants, Values)
{
    EXPECT_EQ(Base::_TAG, "_tag");
    EXPECT_EQ(Base::_KEY, "Key");
    EXPECT_EQ(Base::_SEPARATOR, "__");
    EXPECT_EQ(Base::_ORDER, "order");
    EXPECT_EQ(Base::_EMPTY_string, "");
    EXPECT_EQ(g_separatorAtStart, "__");
    EXPECT_EQ(g_emptyMapCountAtStart, 0u);
    EXPECT_TRUE(g_emptyObjectAtStart);
}

TEST(Constants, EmptyObjects)
{
    EXPECT_TRUE(Base::_EMPTY_Base.isEmpty());
    EXPECT_EQ(Base::_EMPTY_Base.getAttributeCount(), 0u);
    // The inner XML is dropped as well: an empty object has no element that could enclose it.
    EXPECT_EQ(Base::_EMPTY_Base.toXML("<x/>"), "");

    EXPECT_TRUE(LocalizeBase::_EMPTY_LocalizeBase.isEmpty());
    EXPECT_EQ(LocalizeBase::_EMPTY_LocalizeBase.getAttributeCount(), 0u);
    EXPECT_EQ(LocalizeBase::_EMPTY_LocalizeBase.getLocalizeAttributeCount(), 0u);
    EXPECT_EQ(LocalizeBase::_EMPTY_LocalizeBase.getKeyValue(), "");
    EXPECT_EQ(LocalizeBase::_EMPTY_LocalizeBase.toXML("<x/>"), "");

    EXPECT_TRUE(String::_EMPTY_String.isEmpty());
    EXPECT_EQ(String::_EMPTY_String.getAttributeCount(), 0u);
    EXPECT_EQ(String::_EMPTY_String.getLocalString(""), "");
    EXPECT_EQ(String::_EMPTY_String.toXML(), "");

    EXPECT_TRUE(Map::_EMPTY_Map.isEmpty());
    EXPECT_EQ(Map::_EMPTY_Map.getTag(), "");
    EXPECT_EQ(Map::_EMPTY_Map.getObjectCount(), 0u);
    EXPECT_EQ(Map::_EMPTY_Map.toXML(""), "");
}

TEST(Constants, MissesReturnTheSharedEmptyObjects)
{
    Map map("m");
    map.setObject(LocalizeBase("a", "o"));
    LocalizeBase object("k", "t");
    // Addresses are compared, not values. The getters hand out references, so a miss has to refer
    // to an object that outlives the call, and an equal copy would not satisfy this test.
    EXPECT_EQ(&object.getAttribute("absent"), &Base::_EMPTY_string);
    EXPECT_EQ(&object.getLocalizeAttribute("absent"), &String::_EMPTY_String);
    EXPECT_EQ(&map.getObject("absent"), &LocalizeBase::_EMPTY_LocalizeBase);
    // The map holds one object, at index 0, so 1 is the first index past the end and -1 the first
    // one below it.
    EXPECT_EQ(&map.getObject(1), &LocalizeBase::_EMPTY_LocalizeBase);
    EXPECT_EQ(&map.getObject(-1), &LocalizeBase::_EMPTY_LocalizeBase);
}

TEST(BaseObject, SetAttributeRules)
{
    Base object("k", "t");
    // An empty value for a name that is not present adds nothing. The count of 2 is the tag and
    // the key.
    object.setAttribute("a", "");
    EXPECT_EQ(object.getAttribute("a"), "");
    EXPECT_EQ(object.getAttributeCount(), 2u);

    object.setAttribute("a", "1", 5);
    // An empty value for a present name is ignored together with its order. "a" therefore keeps
    // value "1" and order 5, not 7.
    object.setAttribute("a", "", 7);
    EXPECT_EQ(object.getAttribute("a"), "1");

    object.setAttribute("a", "2", 9); // keeps order 5
    object.setAttribute("b", "x");
    object.setAttribute("b", "y", 3); // no order recorded for a present name
    EXPECT_EQ(object.getAttribute("a"), "2");
    // The tag is counted as an attribute but printed as the element name, never as a child element
    // here.
    EXPECT_EQ(object.toXML(""), "<t><_Key>k</_Key><a order=\"5\">2</a><b>y</b></t>");
}

TEST(BaseObject, EmptyKeyAndTag)
{
    // The empty key is not stored, which leaves the tag as the single attribute and prints no _Key
    // element.
    Base object("", "device");
    EXPECT_EQ(object.getAttributeCount(), 1u);
    EXPECT_EQ(object.getKeyValue(), "");
    EXPECT_EQ(object.getTag(), "device");
    EXPECT_FALSE(object.isEmpty());
    EXPECT_EQ(object.toXML(""), "<device></device>");

    // Both setters ignore an empty value, so neither can be used to clear a key or tag once it is
    // set.
    object.setKeyValue("");
    object.setTag("");
    EXPECT_EQ(object.getTag(), "device");
    object.setKeyValue("k2");
    EXPECT_EQ(object.getKeyValue(), "k2");
    // Key and tag live among the ordinary attributes, under "_Key" and "_tag". That is why _Key is
    // sorted between other names in the output and does not always come first.
    EXPECT_EQ(object.getAttribute("_Key"), "k2");
    EXPECT_EQ(object.getAttribute("_tag"), "device");
    EXPECT_EQ(object.getAttributeCount(), 2u);

    EXPECT_EQ(Base("", "").toXML("<inner/>"), "");
}

TEST(BaseObject, ByteOrderOfNames)
{
    // The names are added in a mixed order so that a pass can only come from sorting. For "aB",
    // "a_b" and "ab" the second bytes decide: 0x42, 0x5F, 0x62. The accented name begins with
    // 0xC3, which sorts last only when bytes are compared as unsigned values.
    Base object("k", "t");
    for (const char* name :
         {"zeta", "\xC3\xA9t\xC3\xA9", "ab", "a", "Zed", "Dev_Char_V_1", "9x", "_a", "a_b", "aB"})
        object.setAttribute(name, "v");
    // Digits and capitals before "_", "_" before lower case, a prefix first, bytes above
    // 127 last.
    EXPECT_EQ(object.toXML(""), "<t><9x>v</9x><Dev_Char_V_1>v</Dev_Char_V_1><Zed>v</Zed>"
                                "<_Key>k</_Key><_a>v</_a><a>v</a><aB>v</aB><a_b>v</a_b><ab>v</ab>"
                                "<zeta>v</zeta><\xC3\xA9t\xC3\xA9>v</\xC3\xA9t\xC3\xA9></t>");
}

TEST(BaseObject, KeyAndValuesAreEscaped)
{
    Base object("a<b & c", "t");
    object.setAttribute("v", "a<b & c");
    const std::string xml = object.toXML("");
    EXPECT_EQ(xml, "<t><_Key>a&lt;b &amp; c</_Key><v>a&lt;b &amp; c</v></t>");
    EXPECT_TRUE(TestSupport::isWellFormed(xml));
}

TEST(BaseObject, EncodeForXmlIsTheSystemsOneRule)
{
    // No expected text is written out here: the result must equal that of the common function,
    // which alone decides the escaping. The samples include text that already looks escaped, a
    // control byte and a byte that is not valid UTF-8.
    const Base object("k", "t");
    for (const std::string text :
         {"", "Memory & Cache", "&amp;&#x0041;", "<\"'>", "&#0;", "a\x01\xFF", "caf\xC3\xA9"})
        EXPECT_EQ(object.encodeForXML(text), VornDiags::Common::encodeXmlText(text)) << text;
}

TEST(BaseObject, OrderZeroAndInner)
{
    Base object("k", "t");
    // Order 0 is a real order and has to be printed; code that treated zero as "no order" would
    // fail here. The inner XML follows the attributes and is inserted without escaping.
    object.setAttribute("n", "v", 0);
    EXPECT_EQ(object.toXML("<x></x>"), "<t><_Key>k</_Key><n order=\"0\">v</n><x></x></t>");
}

TEST(StringObject, LanguagesAndXml)
{
    // The first argument is kept as the attribute "lang" and the second is the tag. A String has
    // no key of its own.
    String s("en", "deviceName");
    EXPECT_EQ(s.getTag(), "deviceName");
    EXPECT_EQ(s.getKeyValue(), "");
    EXPECT_EQ(s.getAttribute("lang"), "en");
    s.setLocalString("", "Disk & <Cache>");
    s.setLocalString("de", "Platte");
    // As with plain attributes, an empty text does not erase the one already stored, so "Platte"
    // stays.
    s.setLocalString("de", "");
    EXPECT_EQ(s.getLocalString(""), "Disk & <Cache>");
    EXPECT_EQ(s.getLocalString("en"), "Disk & <Cache>");
    EXPECT_EQ(s.getLocalString("de"), "Platte");
    // An unknown language yields an empty text. There is no fallback to the String's own language.
    EXPECT_EQ(s.getLocalString("fr"), "");
    // Without an argument, toXML prints only the text of the String's own language, directly
    // inside the tag. The getter returns the raw text; escaping happens on output.
    EXPECT_EQ(s.toXML(), "<deviceName>Disk &amp; &lt;Cache&gt;</deviceName>");
    // As a keyed object it prints its languages.
    EXPECT_EQ(s.toXML(""), "<deviceName><de>Platte</de><en>Disk &amp; &lt;Cache&gt;</en>"
                           "<lang>en</lang></deviceName>");

    String noLanguage("", "n");
    // Only the tag is stored when the language is empty. The String is still not empty, so it
    // prints an element without content.
    EXPECT_EQ(noLanguage.getAttributeCount(), 1u);
    EXPECT_EQ(noLanguage.toXML(), "<n></n>");
    EXPECT_EQ(String("", "").toXML(), "");
}

TEST(LocalizeBaseObject, LocalizedAttributes)
{
    LocalizeBase object("k", "t");
    object.setAttribute("zPlain", "p");
    // The String's tag serves as the attribute name, so no separate name is passed, and a later
    // String with the same tag replaces this one.
    object.setLocalizeAttribute(text("Alpha", "A"));
    object.setLocalizeAttribute(text("beta", "B<"), 4);
    object.setLocalizeAttribute(String("en", "empty"));
    EXPECT_EQ(object.getLocalizeAttributeCount(), 3u);
    EXPECT_EQ(object.getLocalizeAttribute("beta").getLocalString(""), "B<");
    // Localized after all plain ones, whatever the names; a String without text prints
    // with empty content.
    EXPECT_EQ(object.toXML("<in/>"), "<t><_Key>k</_Key><zPlain>p</zPlain><Alpha>A</Alpha>"
                                     "<beta order=\"4\">B&lt;</beta><empty></empty><in/></t>");

    // Replacing records the new order; -1 keeps the recorded one.
    object.setLocalizeAttribute(text("beta", "C"), 2);
    // Alpha never had an order, so -1 leaves it without one and no order attribute appears. For
    // beta the recorded order goes from 4 to 2.
    object.setLocalizeAttribute(text("Alpha", "D"), -1);
    EXPECT_EQ(object.toXML(""), "<t><_Key>k</_Key><zPlain>p</zPlain><Alpha>D</Alpha>"
                                "<beta order=\"2\">C</beta><empty></empty></t>");
}

TEST(LocalizeBaseObject, TrimmedXMLKeepsTheAcceptedElementsAsToXMLWritesThem)
{
    // Orders are recorded per name, not per kind of attribute. "name" gets 7 from the plain
    // setter, and the localized one, added without an order, prints the same 7. The carriage
    // return in its text comes out unchanged.
    LocalizeBase object("k&1", "t");
    object.setAttribute("name", "plain & <p>", 7);
    object.setAttribute("other", "o");
    object.setLocalizeAttribute(text("name", "localized\r"));
    object.setLocalizeAttribute(text("skip", "s"));
    const auto keepNamed = [](const std::string& name) { return name == "name" || name == "_Key"; };
    // Starting with text in the buffer shows that appendXML adds to the end and does not clear
    // what the caller has already written.
    std::string out = "<x>";
    object.appendXML(out, keepNamed, "<in/>");
    // A name given both plain and localized keeps both elements, each with the order.
    EXPECT_EQ(out, "<x><t><_Key>k&amp;1</_Key><name order=\"7\">plain &amp; &lt;p&gt;</name>"
                   "<name order=\"7\">localized\r</name><in/></t>");

    std::string all;
    object.appendXML(
        all, [](const std::string&) { return true; }, "<in/>");
    // With a filter that accepts every name, the result must match toXML exactly, so the two ways
    // of printing cannot drift apart.
    EXPECT_EQ(all, object.toXML("<in/>"));
    std::string none;
    object.appendXML(
        none, [](const std::string&) { return false; }, "");
    // The filter decides about attributes only. The enclosing element is written even when no
    // attribute is accepted.
    EXPECT_EQ(none, "<t></t>");
    std::string empty;
    LocalizeBase("", "").appendXML(empty, keepNamed, "<in/>");
    EXPECT_EQ(empty, "");
}

TEST(LocalizeBaseObject, EmptyOnlyWithoutAnyAttribute)
{
    // One localized attribute is enough to make the object non-empty, although it has neither key
    // nor tag. An emptiness check that looked at plain attributes alone would miss it.
    LocalizeBase object("", "");
    EXPECT_TRUE(object.isEmpty());
    object.setLocalizeAttribute(text("n", "v"));
    EXPECT_FALSE(object.isEmpty());
    EXPECT_EQ(LocalizeBase("", "").toXML("<x/>"), "");
}

TEST(LocalizeBaseObject, FromBaseTakesAttributesAndOrders)
{
    Base base("k", "t");
    base.setAttribute("n", "v", 3);
    const LocalizeBase object(base);
    EXPECT_EQ(object.getLocalizeAttributeCount(), 0u);
    EXPECT_EQ(object.toXML(""), "<t><_Key>k</_Key><n order=\"3\">v</n></t>");
}

TEST(WorkedExample, ByteForByte)
{
    // Plain attributes come first and localized ones second, each group sorted by bytes:
    // "Dev_Char_V_1" precedes "_Key" because D (0x44) is below the underscore (0x5F), and
    // "Dev_Char_N_1" precedes "deviceName" because D is below d.
    LocalizeBase device("Board!Slot 1", "device");
    device.setAttribute("deviceLocation", "Slot 1");
    device.setAttribute("deviceStatusCode", "0");
    device.setAttribute("Dev_Char_V_1", "<2 GB");
    device.setLocalizeAttribute(text("Dev_Char_N_1", "Size"), 0);
    device.setLocalizeAttribute(text("deviceName", "Memory & Cache"));

    const std::string object = "<device>"
                               "<Dev_Char_V_1>&lt;2 GB</Dev_Char_V_1>"
                               "<_Key>Board!Slot 1</_Key>"
                               "<deviceLocation>Slot 1</deviceLocation>"
                               "<deviceStatusCode>0</deviceStatusCode>"
                               "<Dev_Char_N_1 order=\"0\">Size</Dev_Char_N_1>"
                               "<deviceName>Memory &amp; Cache</deviceName>"
                               "</device>";
    EXPECT_EQ(device.toXML(""), object);

    Map map("deviceMap");
    // A map with a tag but no objects prints nothing, not even an empty element.
    EXPECT_EQ(map.toXML(""), "");
    map.setObject(device);
    EXPECT_EQ(map.toXML(""), "<deviceMap>" + object + "</deviceMap>");
    EXPECT_TRUE(TestSupport::isWellFormed(map.toXML("")));
}

TEST(MapObject, StoresCopiesByKey)
{
    Map map("testMap");
    // The map keeps its own copy, so the attribute added to b after the call must not be found in
    // the stored object.
    LocalizeBase b("b", "o");
    map.setObject(b);
    b.setAttribute("later", "x");
    EXPECT_EQ(map.getObject("b").getAttribute("later"), "");

    map.setObject(LocalizeBase("a", "o"));
    map.setObject(LocalizeBase("", "o"));
    map.setObject(LocalizeBase("B", "o"));
    ASSERT_EQ(map.getObjectCount(), 4u);
    // Indexes follow the byte order of the keys, not the order of insertion: "", "B" (0x42), "a"
    // (0x61), "b" (0x62). Adding an object can therefore shift the index of others.
    EXPECT_EQ(map.getObject(0).getKeyValue(), "");
    EXPECT_EQ(map.getObject(1).getKeyValue(), "B");
    EXPECT_EQ(map.getObject(2).getKeyValue(), "a");
    EXPECT_EQ(map.getObject(3).getKeyValue(), "b");
    EXPECT_TRUE(map.getObject(4).isEmpty());
    EXPECT_TRUE(map.getObject(-1).isEmpty());
    EXPECT_TRUE(map.getObject("c").isEmpty());
    // The empty string is a usable key. The lookup finds the stored object, which has a tag, and
    // not the shared empty one.
    EXPECT_FALSE(map.getObject("").isEmpty());
}

TEST(MapObject, ReplacesWhole)
{
    Map map("m");
    // Storing under a present key replaces the object and merges nothing: the order 1 of "only"
    // and the localized "n" must both be gone afterwards.
    LocalizeBase first("k", "o");
    first.setAttribute("only", "old", 1);
    first.setLocalizeAttribute(text("n", "v"), 2);
    map.setObject(first);
    LocalizeBase second("k", "o");
    second.setAttribute("only", "new");
    map.setObject(second);
    EXPECT_EQ(map.getObjectCount(), 1u);
    EXPECT_EQ(map.getObject("k").getLocalizeAttributeCount(), 0u);
    EXPECT_EQ(map.toXML(""), "<m><o><_Key>k</_Key><only>new</only></o></m>");

    // An object of the map itself may be stored again.
    map.setObject(LocalizeBase("a", "o"));
    // The argument refers into the map that is being changed. setObject must have secured the new
    // object before it lets go of the old entry, or it would read a destroyed one.
    map.setObject(map.getObject("k"));
    map.setObject(map.getObject(0));
    EXPECT_EQ(map.getObjectCount(), 2u);

    // Taken over, an object replaces the one of its key as a copy does.
    LocalizeBase third("k", "o");
    third.setAttribute("only", "moved");
    map.setObject(std::move(third));
    EXPECT_EQ(map.getObjectCount(), 2u);
    EXPECT_EQ(map.toXML(""), "<m><o><_Key>a</_Key></o><o><_Key>k</_Key><only>moved</only></o></m>");
}

TEST(MapObject, CopiesAndSubMapsKeepTheirObjects)
{
    Map map("m");
    LocalizeBase first("a", "o");
    first.setAttribute("v", "1");
    map.setObject(first);
    LocalizeBase second("a", "o");
    second.setAttribute("v", "2");

    Map copy(map);
    // The reference is taken before the copy is changed. A stored object must be exchanged and not
    // overwritten in place, otherwise "2" would show through here and in the original map.
    const LocalizeBase& held = map.getObject("a");
    copy.setObject(second);
    EXPECT_EQ(held.getAttribute("v"), "1");
    EXPECT_EQ(map.getObject("a").getAttribute("v"), "1");
    EXPECT_EQ(copy.getObject("a").getAttribute("v"), "2");

    // Both the selection and the assigned map are taken while "v" is "1" and must keep that value
    // after map changes. Assignment also replaces the tag, so "other" becomes "m".
    const Map selection = map.getObjectMap("v", "1");
    Map assigned("other");
    assigned = map;
    map.setObject(second);
    map.setObject(LocalizeBase("b", "o"));
    EXPECT_EQ(selection.getObject("a").getAttribute("v"), "1");
    EXPECT_EQ(selection.getObjectCount(), 1u);
    EXPECT_EQ(assigned.toXML(""), "<m><o><_Key>a</_Key><v>1</v></o></m>");
    EXPECT_EQ(map.getObjectCount(), 2u);
}

// The keys of a copy are those of the objects it shares, so they stay readable when the
// map it came from is changed or gone (long keys: held outside the text object itself).
TEST(MapObject, CopiesFindTheirKeysAfterTheOriginalIsGone)
{
    const std::string longA(40, 'a'), longB(40, 'b'), longC(40, 'c');
    Map copy("none");
    Map moved("none");
    {
        Map map("m");
        map.setObject(LocalizeBase(longB, "o"));
        map.setObject(LocalizeBase(longA, "o"));
        // Replacing the entry for longB drops the object that held the key's text. The entry has
        // to take its key from the new object, or later lookups would read freed memory.
        LocalizeBase replacement(longB, "o");
        replacement.setAttribute("v", "2");
        map.setObject(replacement);
        copy = map;
        Map second(map);
        // This comes after both copies were made, so the tag "x" belongs to map alone and both
        // survivors still report "o".
        map.setObject(LocalizeBase(longA, "x"));
        moved = std::move(second);
    }
    ASSERT_EQ(copy.getObjectCount(), 2u);
    EXPECT_EQ(copy.getObject(longA).getTag(), "o");
    EXPECT_EQ(copy.getObject(longB).getAttribute("v"), "2");
    EXPECT_TRUE(copy.getObject(longC).isEmpty());
    EXPECT_EQ(moved.getObject(longA).getTag(), "o");

    // Adding and replacing must also work once the original is gone. The keys sort as a, b, c, so
    // index 0 is the replaced object and index 2 the added one; moved does not see either change.
    copy.setObject(LocalizeBase(longC, "o"));
    copy.setObject(LocalizeBase(longA, "y"));
    ASSERT_EQ(copy.getObjectCount(), 3u);
    EXPECT_EQ(copy.getObject(0).getTag(), "y");
    EXPECT_EQ(copy.getObject(2).getKeyValue(), longC);
    EXPECT_EQ(moved.getObject(longA).getTag(), "o");
    EXPECT_EQ(moved.getObjectMap("v", "2").getObject(longB).getAttribute("v"), "2");
}

TEST(MapObject, DocumentAndEmptiness)
{
    Map map("m");
    // Attributes of its own do not make a map non-empty; only stored objects count. When it does
    // print, they come before the objects, and the inner XML comes last.
    map.setAttribute("own", "x");
    EXPECT_TRUE(map.isEmpty());
    EXPECT_EQ(map.toXML("<inner/>"), "");
    map.setObject(LocalizeBase("z", "o"));
    map.setObject(LocalizeBase("y", "o"));
    EXPECT_FALSE(map.isEmpty());
    EXPECT_EQ(map.toXML("<inner/>"),
              "<m><own>x</own><o><_Key>y</_Key></o><o><_Key>z</_Key></o><inner/></m>");
}

TEST(MapObject, DerivedObjectsAreStoredWhole)
{
    Map map("m");
    LocalizeBase object("k", "o");
    object.setAttribute("a", "1");
    object.setLocalizeAttribute(text("n", "v"), 0);
    map.setObject(object);
    // Comparing the two printed forms covers plain attributes, localized ones and their orders at
    // once.
    EXPECT_EQ(map.getObject("k").toXML(""), object.toXML(""));
}

TEST(MapObject, SubMaps)
{
    Map map("m");
    LocalizeBase a("a", "o"), b("b", "o"), c("c", "o");
    a.setAttribute("deviceKey", "D1");
    b.setAttribute("deviceKey", "D2");
    c.setAttribute("other", "x");
    map.setObject(c);
    map.setObject(b);
    map.setObject(a);
    map.setAttribute("own", "y");

    // The selection keeps the tag and attributes of its source and also records the criterion as
    // an attribute, here deviceKey with "D1".
    const Map d1 = map.getObjectMap("deviceKey", "D1");
    EXPECT_EQ(d1.getObjectCount(), 1u);
    EXPECT_EQ(d1.getTag(), "m");
    EXPECT_EQ(d1.getAttribute("deviceKey"), "D1");
    EXPECT_EQ(d1.getAttribute("own"), "y");
    EXPECT_EQ(d1.getObject(0).getKeyValue(), "a");

    // An empty value selects the objects that lack the attribute, which is only c. No criterion is
    // recorded in this case, so the attribute count equals that of the source.
    const Map without = map.getObjectMap("deviceKey", "");
    EXPECT_EQ(without.getObjectCount(), 1u);
    EXPECT_EQ(without.getObject(0).getKeyValue(), "c");
    EXPECT_EQ(without.getAttribute("deviceKey"), "");
    EXPECT_EQ(without.getAttributeCount(), map.getAttributeCount());

    // No match gives a map without objects, which prints nothing although it still carries
    // attributes.
    const Map none = map.getObjectMap("deviceKey", "D3");
    EXPECT_EQ(none.getObjectCount(), 0u);
    EXPECT_EQ(none.toXML(""), "");
    EXPECT_EQ(map.getObjectCount(), 3u);
}

} // namespace
