/*
 * Checks how the language of the user interface is chosen, with plain values in place of the real
 * environment, /etc/issue and tessel.cfg. Each row of the main table is turned into the inputs of
 * chooseLocale by inputsOf, and both the language and the log lines that come back are compared,
 * so the order in which the rules apply is tested too. The remaining tests call the helpers for
 * the environment, the command line argument and file reading directly. No window or display is
 * needed, and the rows share no changing state.
 */
#include "gui/ui/LocaleChoice.h"

#include <gtest/gtest.h>

#include <stdexcept>

using namespace ZorbixGui;

namespace
{

using Lines = std::vector<std::string>;

struct LocaleCase
{
    const char* name;
    std::optional<std::string> argument;
    LocaleName defaultLocale;
    int sles9; // 0 no, 1 yes, -1 the check throws
    std::string lcCtype;
    // No value means that the file could not be read, which must produce an error line. An empty
    // list means that it was read and held no settings, which must produce none.
    std::optional<Lines> tessel;
    std::string expected;
    Lines lines;
};

LocaleInputs inputsOf(const LocaleCase& c)
{
    LocaleInputs in;
    in.argument = c.argument;
    in.defaultLocale = c.defaultLocale;
    // Copied so that the lambda holds its own value and the inputs do not depend on the life of
    // the row.
    const int sles9 = c.sles9;
    in.isSles9 = [sles9]
    {
        if (sles9 < 0)
            throw std::runtime_error("/etc/issue (Permission denied)");
        return sles9 == 1;
    };
    const std::string lc = c.lcCtype;
    in.langAndCountry = [lc] { return lc; };
    in.tesselLines = c.tessel;
    // Filled in for each row, but expected in the output only where tesselLines has no value;
    // NO_CFG_LINE ends with this text.
    in.tesselError = "tessel.cfg (No such file or directory)";
    return in;
}

const Lines NO_CFG_LINE = {"Error in reading GUI_LOCALE parameter from tessel.cfg file. Defaulting "
                           "to detected locale. tessel.cfg (No such file or directory)"};

} // namespace

TEST(LocaleChoice, FollowsEachRuleInOrder)
{
    const Lines empty;
    // Some rows differ only in a detail. The default language DE is lower-cased and accepted,
    // while FR_FR from SLES 9 is taken as it is and found unsupported. The argument XX is used
    // unchecked as xx, but the same value in GUI_LOCALE is refused and the earlier de stays. A
    // line starting with # still sets GUI_LOCALE, so de is followed by fr. In "GUI_LOCALE = de"
    // the blank belongs to the value, which makes it bad.
    const LocaleCase cases[] = {
        {"german default", std::nullopt, {"de", "DE"}, 0, "", empty, "de", {}},
        {"upper-case default language", std::nullopt, {"DE", "AT"}, 0, "", empty, "de", {}},
        {"unsupported default",
         std::nullopt,
         {"it", "IT"},
         0,
         "",
         empty,
         "en",
         {"Default locale's lang not supported. Using default locale - en"}},
        {"zh outside CN",
         std::nullopt,
         {"zh", "TW"},
         0,
         "",
         empty,
         "en",
         {"Non CN zh locale found. Country code - TW",
          "Default locale's lang not supported. Using default locale - en"}},
        {"zh in CN", std::nullopt, {"zh", "CN"}, 0, "", empty, "zh", {}},
        {"argument taken without a check",
         std::string("XX"),
         {"de", "DE"},
         0,
         "",
         empty,
         "xx",
         {"Locale argument in use - XX"}},
        {"argument with a country",
         std::string("fr_CA"),
         {"de", "DE"},
         0,
         "",
         empty,
         "fr",
         {"Locale argument in use - fr_CA"}},
        {"argument not a language",
         std::string("../../etc"),
         {"de", "DE"},
         0,
         "",
         empty,
         "de",
         {"Locale argument not valid, ignored - ../../etc"}},
        {"argument too long",
         std::string("deutsch"),
         {"it", "IT"},
         0,
         "",
         empty,
         "en",
         {"Locale argument not valid, ignored - deutsch",
          "Default locale's lang not supported. Using default locale - en"}},
        {"SLES 9 after the argument",
         std::string("fr"),
         {"en", "US"},
         1,
         "de_DE",
         empty,
         "de",
         {"Locale argument in use - fr", "SLES9 lang_country - de_DE"}},
        {"SLES 9 without lang_country",
         std::nullopt,
         {"de", "DE"},
         1,
         "",
         empty,
         "en",
         {"SLES9 found but empty lang_country returned. Using default locale - en"}},
        {"SLES 9 zh outside CN",
         std::nullopt,
         {"de", "DE"},
         1,
         "zh_HK",
         empty,
         "en",
         {"SLES9 lang_country - zh_HK", "SLES9 : Non CN zh locale found. Country code - HK",
          "SLES9 : Default locale's lang not supported. Using default locale - en"}},
        {"SLES 9 language as it is",
         std::nullopt,
         {"de", "DE"},
         1,
         "FR_FR",
         empty,
         "en",
         {"SLES9 lang_country - FR_FR",
          "SLES9 : Default locale's lang not supported. Using default locale - en"}},
        {"SLES 9 short lang_country",
         std::nullopt,
         {"de", "DE"},
         1,
         "ja",
         empty,
         "de",
         {"SLES9 lang_country - ja",
          "Exception in SLES9 check - lang_country shorter than 3 characters: ja"}},
        {"SLES 9 check fails",
         std::nullopt,
         {"de", "DE"},
         -1,
         "",
         empty,
         "de",
         {"Exception in SLES9 check - /etc/issue (Permission denied)"}},
        {"GUI_LOCALE overrides, last one wins",
         std::nullopt,
         {"en", "US"},
         0,
         "",
         Lines{"GUI_LOCALE=de", "x=1", "# GUI_LOCALE=fr"},
         "fr",
         {"Override LOCALE setting - de", "Override LOCALE setting - fr"}},
        {"GUI_LOCALE unsupported keeps the choice",
         std::nullopt,
         {"en", "US"},
         0,
         "",
         Lines{"GUI_LOCALE=de", "GUI_LOCALE=xx"},
         "de",
         {"Override LOCALE setting - de", "Override LOCALE setting - xx",
          "Override LOCALE setting not supported"}},
        {"GUI_LOCALE with a blank is bad",
         std::nullopt,
         {"en", "US"},
         0,
         "",
         Lines{"GUI_LOCALE = de"},
         "en",
         {"Bad override LOCALE setting -  de"}},
        {"GUI_LOCALE zh without the country rule",
         std::nullopt,
         {"en", "US"},
         0,
         "",
         Lines{"GUI_LOCALE=ZH"},
         "zh",
         {"Override LOCALE setting - ZH"}},
        {"a line without = is not a setting",
         std::nullopt,
         {"en", "US"},
         0,
         "",
         Lines{"GUI_LOCALE de"},
         "en",
         {}},
        {"no tessel.cfg", std::nullopt, {"de", "DE"}, 0, "", std::nullopt, "de", NO_CFG_LINE},
    };
    for (const LocaleCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        const LocaleChoice choice = chooseLocale(inputsOf(c));
        EXPECT_EQ(choice.language, c.expected);
        // The whole list is compared, so an extra line or a changed order fails as well, and an
        // empty list demands silence.
        EXPECT_EQ(choice.lines, c.lines);
    }
}

TEST(LocaleChoice, DefaultLocaleComesFromTheEnvironmentInPosixOrder)
{
    // A null pointer is a variable that is not set, and an empty string one set to nothing; both
    // are passed over. In the second case the empty LC_ALL gives way to fr_FR.ISO-8859-1, which is
    // cut at the dot to fr_FR. An @ cuts in the same way.
    struct Case
    {
        const char* lcAll;
        const char* lcMessages;
        const char* lang;
        const char* expected;
    } cases[] = {
        {"de_DE.UTF-8", "fr_FR", "es_ES", "de_DE"}, {"", "fr_FR.ISO-8859-1", "es_ES", "fr_FR"},
        {nullptr, nullptr, "es_ES@euro", "es_ES"},  {nullptr, nullptr, "ja", "ja"},
        {nullptr, nullptr, "C.UTF-8", "en"},        {nullptr, nullptr, "POSIX", "en"},
        {nullptr, nullptr, nullptr, "en"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(localeText(defaultLocaleFrom(c.lcAll, c.lcMessages, c.lang)), c.expected)
            << (c.lang ? c.lang : "(none)");
}

TEST(LocaleChoice, LanguageArgumentForms)
{
    for (const char* good : {"en", "DE", "ast", "fr_CA", "de_de"})
        EXPECT_TRUE(isValidLanguageArgument(good)) << good;
    // Valid are two or three letters, optionally with an underscore and two more. An encoding is
    // not cut off here, so de_DE.UTF-8 is refused. In UTF-8 the last entry is two bytes long, so a
    // check of the length alone would let it through.
    for (const char* bad :
         {"", "e", "engl", "de_", "de_D", "de-DE", "de_DEU", "d1", "../x", "de_DE.UTF-8", "é"})
        EXPECT_FALSE(isValidLanguageArgument(bad)) << bad;
}

TEST(LocaleChoice, ReadLinesReportsAMissingFile)
{
    std::string error;
    EXPECT_FALSE(readLines("/nonexistent/tessel.cfg", error));
    EXPECT_NE(error.find("/nonexistent/tessel.cfg"), std::string::npos);
}
