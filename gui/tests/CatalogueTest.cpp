/*
 * Checks how text tables are parsed, chosen, looked up and filled in. Parsing turns "key=value"
 * lines into a table; loading takes a base table and, where there is one, a table for the language
 * laid over it. A lookup goes through the chosen table, then the base, and ends with the key
 * itself, so a missing text still shows something. Placeholders are filled by a separate function
 * that needs no loaded catalogue. The last test reads the shipped tables and compares their keys,
 * so a key added to one has to be added to the other.
 */
#include "gui/ui/Catalogue.h"

#include "TempDir.h"

#include <gtest/gtest.h>

using namespace ZorbixGui;

TEST(Catalogue, ParsesTheFormat)
{
    // A line is split at its first equals sign, so later ones belong to the value, and the spaces
    // around key and value go, as does the carriage return. Lines without an equals sign are
    // skipped, an empty value is kept, and the last of two equal keys wins. The doubled
    // backslashes are single ones in the parsed text.
    const Catalogue::Table table = Catalogue::parseTable("# comment\n"
                                                         "  # indented comment\n"
                                                         "\n"
                                                         "a.key=Value\r\n"
                                                         " spaced.key = text with = sign\n"
                                                         "escapes=one\\ntwo\\tthree\\\\four\n"
                                                         "no equals sign\n"
                                                         "empty=\n"
                                                         "twice=first\n"
                                                         "twice=second\n"
                                                         "utf8=Über „Zorbix“\n");
    const Catalogue::Table expected = {{"a.key", "Value"},
                                       {"spaced.key", "text with = sign"},
                                       {"escapes", "one\ntwo\tthree\\four"},
                                       {"empty", ""},
                                       {"twice", "second"},
                                       {"utf8", "Über „Zorbix“"}};
    EXPECT_EQ(table, expected);
}

TEST(Catalogue, ChoosesTheTableAndFallsBack)
{
    TempDir dir;
    // The key only.base is in no other table, so each case below also shows that the fallback
    // works key by key and not by whole table.
    dir.write("Nabrisk.properties", "greeting=Hello\nonly.base=Base\n");
    dir.write("Nabrisk_de.properties", "greeting=Hallo\n");
    dir.write("Nabrisk_fr_CA.properties", "greeting=Allo\n");
    struct Case
    {
        const char* language;
        // Matters only when the language has no table of its own: "xx" with de_DE finds the German
        // table although none exists for the country. "en" does not get that far, since a German
        // default must not turn English into German.
        LocaleName defaultLocale;
        const char* greeting;
        // Empty when the base table is used alone.
        const char* chosen;
    } cases[] = {
        {"de", {"en", "US"}, "Hallo", "Nabrisk_de.properties"},
        {"en", {"de", "DE"}, "Hello", ""},                      // English is the base table
        {"xx", {"de", "DE"}, "Hallo", "Nabrisk_de.properties"}, // the default locale's table
        {"xx", {"fr", "CA"}, "Allo", "Nabrisk_fr_CA.properties"},
        {"ja", {"it", "IT"}, "Hello", ""}, // the base table alone
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.language);
        const Catalogue catalogue = Catalogue::load(dir.path(), c.language, c.defaultLocale);
        EXPECT_TRUE(catalogue.isLoaded());
        EXPECT_EQ(catalogue.text("greeting"), c.greeting);
        EXPECT_EQ(catalogue.text("only.base"), "Base");
        EXPECT_EQ(catalogue.chosenName(), c.chosen);
    }
    // The default locale has no country here, and a key found nowhere comes back as its own text.
    const Catalogue german = Catalogue::load(dir.path(), "de", {"en", ""});
    EXPECT_FALSE(german.hasKey("missing.key"));
    EXPECT_EQ(german.text("missing.key"), "missing.key");
}

TEST(Catalogue, NoTableAtAll)
{
    TempDir dir;
    // Loading from an empty directory is no error; the state shows only in isLoaded().
    const Catalogue catalogue = Catalogue::load(dir.path(), "de", {"de", "DE"});
    EXPECT_FALSE(catalogue.isLoaded());
    EXPECT_EQ(catalogue.text("button.ok"), "button.ok");
}

TEST(Catalogue, FillsPlaceholders)
{
    EXPECT_EQ(Catalogue::fill("{0} of {1}", {"3", "7"}), "3 of 7");
    EXPECT_EQ(Catalogue::fill("{1}{0}{1}", {"a", "b"}), "bab");
    // Anything that is not a number in braces with a matching argument stays as written: an index
    // past the end, a word, empty braces, an unclosed brace.
    EXPECT_EQ(Catalogue::fill("{2} {x} {} {0", {"a"}), "{2} {x} {} {0");
    // The text is gone through once: an inserted "{1}" is not filled again, which would give "b".
    EXPECT_EQ(Catalogue::fill("{0}", {"{1}", "b"}), "{1}");
}

// The shipped tables: every key in both, and every key the program names.
TEST(Catalogue, ShippedTablesHoldTheSameKeys)
{
    const auto base = Catalogue::readTable(ZORBIXGUI_DATA "/Nabrisk.properties");
    const auto german = Catalogue::readTable(ZORBIXGUI_DATA "/Nabrisk_de.properties");
    // Either table may be absent, so this has to stop the test before the two are dereferenced.
    ASSERT_TRUE(base && german);
    std::vector<std::string> baseKeys;
    std::vector<std::string> germanKeys;
    for (const auto& entry : *base)
        baseKeys.push_back(entry.first);
    for (const auto& entry : *german)
        germanKeys.push_back(entry.first);
    // Only the keys are compared, since the texts differ by language; a failure prints both lists.
    EXPECT_EQ(baseKeys, germanKeys);
    // Looking in the base table is enough, because the German one has just been compared with it.
    for (const char* key :
         {"startup.libraryload.error", "startup.usertype.error", "startup.enumeration.failed",
          "startup.initialization.failed", "startup.guiinstance.found", "startup.qln.running",
          "closeapp.dlgbox.title", "closeapp.exit.question", "closeapp.executingtest.abort",
          "closeapp.dlgbox.nontermination", "application.reslog.path", "application.reslog.maxkb",
          "application.reslog.delete.startup", "diaginfo.status.diagstatus.aborted"})
        EXPECT_EQ(base->count(key), 1u) << key;
}
