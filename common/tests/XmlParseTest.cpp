/*
 * Checks how XML text is parsed: which entities are resolved, what counts as failure, and that
 * nothing is fetched from the network. The network tests point a document at a listener on this
 * machine and count the connections it receives. One test also makes sure that parsing leaves
 * libxml2's global defaults alone.
 */
#include <common/XmlParse.h>

#include "LoopbackListener.h"
#include "TempDir.h"

#include <libxml/globals.h>
#include <libxml/parser.h>

#include <gtest/gtest.h>

#include <optional>
#include <string>

using namespace VornDiags::Common;

namespace
{

// The text of the root element of text parsed the system's way (by parse); nothing when
// it does not parse.
std::optional<std::string> rootText(const std::string& text,
                                    xmlDocPtr (*parse)(const std::string&) = parseXmlText)
{
    xmlDocPtr doc = parse(text);
    if (doc == nullptr)
        return std::nullopt;
    xmlChar* content = xmlNodeGetContent(xmlDocGetRootElement(doc));
    // The content is copied because both it and the document are freed before returning.
    std::string out = content != nullptr ? reinterpret_cast<const char*>(content) : "";
    xmlFree(content);
    xmlFreeDoc(doc);
    return out;
}

TEST(XmlParse, EntitiesSubstitutedAndLocalDtdsLoaded)
{
    TempDir dir;
    // The entity's own "&amp;" is resolved when the entity is used, so the root text reads "Vorn &
    // Co".
    dir.write("local.dtd", "<!ENTITY vendor \"Vorn &amp; Co\">");
    // An empty optional means that parsing must fail, which differs from a root element without
    // text.
    const struct
    {
        const char* what;
        std::string text;
        std::optional<std::string> root;
    } cases[] = {
        {"plain", "<a>x &amp; y</a>", std::string("x & y")},
        {"internal entity", "<!DOCTYPE a [<!ENTITY e \"entity text\">]><a>&e;</a>",
         std::string("entity text")},
        {"entity of a local DTD",
         "<!DOCTYPE a SYSTEM \"" + dir.file("local.dtd") + "\"><a>&vendor;</a>",
         std::string("Vorn & Co")},
        {"text ends at its first NUL", std::string("<a>x</a>\0<b>", 12), std::string("x")},
        {"not well-formed", "<a><b></a>", std::nullopt},
        {"empty", "", std::nullopt},
        {"short and long texts", "<a><b>ab</b><c a=\"v\">a text longer than a node holds</c></a>",
         std::string("aba text longer than a node holds")},
    };
    // A document that is only read is read alike.
    for (const auto parse : {parseXmlText, parseXmlTextToRead})
    {
        // The compact option changes how short texts are stored in the tree, so the last case
        // mixes a short and a long one; the result must be the same for both parsers.
        for (const auto& c : cases)
            EXPECT_EQ(rootText(c.text, parse), c.root) << c.what;
    }
}

TEST(XmlParse, NothingComesFromTheNetwork)
{
    TestSupport::LoopbackListener net;
    ASSERT_TRUE(net.listening());
    const std::string texts[] = {
        "<!DOCTYPE a SYSTEM \"" + net.url("/a.dtd") + "\"><a>x</a>",
        "<!DOCTYPE a [<!ENTITY e SYSTEM \"" + net.url("/e") + "\">]><a>&e;</a>",
    };
    // Whether these documents parse does not matter, only that no connection was made for the DTD
    // or the entity.
    for (const std::string& text : texts)
        rootText(text);
    EXPECT_EQ(net.connections(), 0);
}

TEST(XmlParse, TheProcessWideDefaultsStayAsTheyWere)
{
    // The options travel with each call, so these globals must hold the same values afterwards.
    const int substitute = xmlSubstituteEntitiesDefaultValue;
    const int loadDtd = xmlLoadExtDtdDefaultValue;
    rootText("<!DOCTYPE a [<!ENTITY e \"t\">]><a>&e;</a>");
    EXPECT_EQ(xmlSubstituteEntitiesDefaultValue, substitute);
    EXPECT_EQ(xmlLoadExtDtdDefaultValue, loadDtd);
}

TEST(XmlParse, RefusingNetworkLoadsCoversLoadsWithoutTheOptions)
{
    TestSupport::LoopbackListener net;
    ASSERT_TRUE(net.listening());
    // This replaces the loader for the rest of the process, so tests that run later in it are
    // affected too.
    refuseNetworkLoads();
    refuseNetworkLoads(); // once is enough; twice changes nothing
    const std::string text = "<!DOCTYPE a SYSTEM \"" + net.url("/a.dtd") + "\"><a>x</a>";
    // The options leave out XML_PARSE_NONET on purpose, so the loader alone has to stop the fetch.
    xmlDocPtr doc = xmlReadMemory(text.data(), static_cast<int>(text.size()), nullptr, nullptr,
                                  XML_PARSE_DTDLOAD | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    // Accepts null, so a failed parse needs no check.
    xmlFreeDoc(doc);
    EXPECT_EQ(net.connections(), 0);
}

} // namespace
