/*
 * Picks the interface language from the command line, the environment, the system check and the
 * configuration file. chooseLocale applies these sources in a fixed order, each able to replace
 * the result of the one before, and records its decisions as log lines instead of writing them
 * itself. The environment and the file are read by separate functions whose results are passed in
 * as inputs.
 */
#include "gui/ui/LocaleChoice.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <stdexcept>

namespace ZorbixGui
{

namespace
{

// Changes only A to Z, whatever the C locale of the process, so language codes compare the same
// everywhere.
std::string lowerCase(std::string text)
{
    for (char& c : text)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return text;
}

bool isAsciiLetter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// The comparison is exact: "de" is found and "DE" is not.
bool isSupported(const std::string& language)
{
    const auto& all = supportedLocales();
    return std::find(all.begin(), all.end(), language) != all.end();
}

// What an argument that was refused looks like in the log: printable ASCII only.
std::string printable(const std::string& text)
{
    std::string out;
    for (unsigned char c : text)
        out += (c >= 0x20 && c < 0x7f) ? static_cast<char>(c) : '?';
    return out;
}

} // namespace

LocaleName defaultLocaleFrom(const char* lcAll, const char* lcMessages, const char* lang)
{
    const char* value = nullptr;
    for (const char* candidate : {lcAll, lcMessages, lang})
    {
        // A variable that is set but empty counts as unset, so the search goes on to the next one.
        if (candidate != nullptr && *candidate != '\0')
        {
            value = candidate;
            break;
        }
    }
    std::string text = value == nullptr ? "" : value;
    // Cuts off the encoding and the modifier: "de_DE.UTF-8@euro" becomes "de_DE". Without either
    // mark the whole text stays.
    text = text.substr(0, text.find_first_of(".@"));
    if (text.empty() || text == "C" || text == "POSIX")
        return {"en", ""};
    const std::size_t underscore = text.find('_');
    if (underscore == std::string::npos)
        return {text, ""};
    return {text.substr(0, underscore), text.substr(underscore + 1)};
}

LocaleName defaultLocale()
{
    return defaultLocaleFrom(std::getenv("LC_ALL"), std::getenv("LC_MESSAGES"),
                             std::getenv("LANG"));
}

std::string localeText(const LocaleName& locale)
{
    return locale.country.empty() ? locale.language : locale.language + "_" + locale.country;
}

const std::vector<std::string>& supportedLocales()
{
    static const std::vector<std::string> locales = {"en", "de", "fr", "es", "ja", "zh"};
    return locales;
}

// Checks the form only, not whether a catalogue exists. "de", "deu" and "de_AT" pass; "d" and
// "en_USA" do not.
bool isValidLanguageArgument(const std::string& argument)
{
    std::size_t letters = 0;
    while (letters < argument.size() && isAsciiLetter(argument[letters]))
        ++letters;
    if (letters < 2 || letters > 3)
        return false;
    if (letters == argument.size())
        return true;
    // The length is compared first, which keeps the three index accesses after it inside the
    // string. For "de_AT" it is 2 + 3 = 5.
    return argument.size() == letters + 3 && argument[letters] == '_' &&
           isAsciiLetter(argument[letters + 1]) && isAsciiLetter(argument[letters + 2]);
}

LocaleChoice chooseLocale(const LocaleInputs& in)
{
    LocaleChoice choice;
    auto& lines = choice.lines;
    // An alias for the result, so every later assignment to lc changes the returned language
    // directly.
    std::string& lc = choice.language;

    // 1 and 2: the argument, else the default locale's language.
    bool useArgument = false;
    if (in.argument)
    {
        if (isValidLanguageArgument(*in.argument))
            useArgument = true;
        else
            lines.push_back("Locale argument not valid, ignored - " + printable(*in.argument));
    }
    if (useArgument)
    {
        // Only the language part is kept, in lower case, so "DE_at" gives "de". It is not compared
        // with the supported languages.
        lc = lowerCase(in.argument->substr(0, in.argument->find('_')));
        lines.push_back("Locale argument in use - " + *in.argument);
    }
    else
    {
        std::string lang = lowerCase(in.defaultLocale.language);
        bool supported = isSupported(lang);
        // The Chinese catalogue is used for China only. "zh_TW", and "zh" without a country, fall
        // back to English.
        if (supported && lang == "zh" && in.defaultLocale.country != "CN")
        {
            lines.push_back("Non CN zh locale found. Country code - " + in.defaultLocale.country);
            supported = false;
        }
        if (supported)
        {
            lc = lang;
        }
        else
        {
            lc = "en";
            lines.push_back("Default locale's lang not supported. Using default locale - en");
        }
    }

    // 3: SUSE LINUX Enterprise Server 9 takes LC_CTYPE's language.
    try
    {
        // Either function may be left empty: without the check this step is skipped. When the
        // check is true, the result replaces even a valid argument.
        if (in.isSles9 && in.isSles9())
        {
            const std::string lcCtype = in.langAndCountry ? in.langAndCountry() : "";
            if (lcCtype.empty())
            {
                lc = "en";
                lines.push_back(
                    "SLES9 found but empty lang_country returned. Using default locale - en");
            }
            else
            {
                lines.push_back("SLES9 lang_country - " + lcCtype);
                // Caught just below. Nothing has been assigned to lc in this step yet, so the
                // language from the earlier steps stays. The test also keeps substr(3) within the
                // string.
                if (lcCtype.size() < 3)
                    throw std::out_of_range("lang_country shorter than 3 characters: " + lcCtype);
                // "de_DE" is split into "de" and "DE"; the character at index 2 is skipped without
                // being looked at.
                const std::string lang = lcCtype.substr(0, 2);
                const std::string country = lcCtype.substr(3);
                bool found = isSupported(lang);
                if (found && lang == "zh" && country != "CN")
                {
                    lines.push_back("SLES9 : Non CN zh locale found. Country code - " + country);
                    found = false;
                }
                if (found)
                {
                    lc = lang;
                }
                else
                {
                    lc = "en";
                    lines.push_back(
                        "SLES9 : Default locale's lang not supported. Using default locale - en");
                }
            }
        }
    }
    catch (const std::exception& error)
    {
        lines.push_back(std::string("Exception in SLES9 check - ") + error.what());
    }

    // 4: GUI_LOCALE lines of tessel.cfg override; the last one that sets the locale wins.
    if (!in.tesselLines)
    {
        // A missing file is no failure: the language found so far is returned together with the
        // reason.
        lines.push_back("Error in reading GUI_LOCALE parameter from tessel.cfg file. Defaulting "
                        "to detected locale. " +
                        in.tesselError);
        return choice;
    }
    for (const std::string& line : *in.tesselLines)
    {
        const std::size_t eq = line.find('=');
        // The name may stand anywhere in the line, and the value begins after the first equals
        // sign.
        if (line.find("GUI_LOCALE") == std::string::npos || eq == std::string::npos)
            continue;
        const std::string value = line.substr(eq + 1);
        // The value is not trimmed, so "de" followed by a blank has three characters and is
        // reported as bad. A refused value leaves the language as it was, including one set by an
        // earlier line.
        if (value.size() == 2)
        {
            lines.push_back("Override LOCALE setting - " + value);
            if (isSupported(lowerCase(value)))
                lc = lowerCase(value);
            else
                lines.push_back("Override LOCALE setting not supported");
        }
        else
        {
            lines.push_back("Bad override LOCALE setting - " + value);
        }
    }
    return choice;
}

std::optional<std::vector<std::string>> readLines(const std::string& path, std::string& error)
{
    // Binary mode leaves the line ends untouched on every platform; the carriage return of a
    // "\r\n" pair is removed by hand below.
    std::ifstream in(path, std::ios::binary);
    if (!in)
    {
        error = path + " (" + std::strerror(errno) + ")";
        return std::nullopt;
    }
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
    {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(line);
    }
    // Reaching the end of the file also stops the loop, but only a real read error sets the bad
    // bit. The lines read up to then are dropped in that case.
    if (in.bad())
    {
        error = path + " (read error)";
        return std::nullopt;
    }
    return lines;
}

} // namespace ZorbixGui
