/*
 * Reads message tables from text files and looks texts up in them by key. load() picks at most one
 * table for the wanted language or the default locale and pairs it with the base table;
 * fromTables() joins the two into one object. A lookup asks the chosen table first, then the base
 * table, and falls back to the key itself, so a missing text shows up as its key. format() adds
 * the arguments to the text found.
 */
#include "gui/ui/Catalogue.h"

#include <common/TextScan.h>

#include <fstream>
#include <sstream>

namespace ZorbixGui
{

const char* const Catalogue::BASE_NAME = "Nabrisk";
const char* const Catalogue::BASE_LANGUAGE = "en";

namespace
{

// Goes through once from left to right, so an escaped backslash followed by "n" gives a backslash
// and an "n", not a line break. Any other escaped character stands for itself, and a single
// backslash at the very end is kept.
std::string unescape(const std::string& text)
{
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i)
    {
        if (text[i] == '\\' && i + 1 < text.size())
        {
            const char next = text[++i];
            out += next == 'n' ? '\n' : next == 't' ? '\t' : next;
        }
        else
        {
            out += text[i];
        }
    }
    return out;
}

} // namespace

Catalogue::Table Catalogue::parseTable(const std::string& text)
{
    Table table;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
    {
        // The file is read in binary mode, so lines ending in CR LF still carry the CR here.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        const std::string trimmed = VornDiags::Common::trimmed(line);
        if (trimmed.empty() || trimmed[0] == '#')
            continue;
        // The first "=" splits the line, so "a=b=c" gives the key "a" and the value "b=c".
        const std::size_t eq = line.find('=');
        if (eq == std::string::npos)
            continue;
        const std::string key = VornDiags::Common::trimmed(line.substr(0, eq));
        std::string value = line.substr(eq + 1);
        // Only leading blanks go; blanks at the end are part of the text. A value of nothing but
        // blanks becomes empty, as the search then returns npos and everything is erased.
        value.erase(0, value.find_first_not_of(' '));
        // When a key occurs twice, the later line wins.
        if (!key.empty())
            table[key] = unescape(value);
    }
    return table;
}

std::optional<Catalogue::Table> Catalogue::readTable(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::ostringstream text;
    text << in.rdbuf();
    // Only the input stream is asked: an empty file sets a failure on the output stream, yet
    // counts as a readable, empty table.
    if (in.bad())
        return std::nullopt;
    return parseTable(text.str());
}

Catalogue Catalogue::load(const std::string& directory, const std::string& language,
                          const LocaleName& defaultLocale)
{
    const std::string prefix = directory + "/" + BASE_NAME;
    std::optional<Table> base = readTable(prefix + ".properties");
    // The base table is the English one: English never falls through to another language.
    if (language == BASE_LANGUAGE)
        return fromTables(std::nullopt, std::move(base));
    // With no language given and the default locale de_DE, this tries "de_DE", then "de". The
    // first file that can be read wins, even if it holds no keys.
    std::vector<std::string> candidates;
    if (!language.empty())
        candidates.push_back(language);
    if (!defaultLocale.language.empty())
    {
        if (!defaultLocale.country.empty())
            candidates.push_back(defaultLocale.language + "_" + defaultLocale.country);
        candidates.push_back(defaultLocale.language);
    }
    for (const std::string& candidate : candidates)
    {
        const std::string name = std::string(BASE_NAME) + "_" + candidate + ".properties";
        if (std::optional<Table> table = readTable(directory + "/" + name))
            return fromTables(std::move(table), std::move(base), name);
    }
    return fromTables(std::nullopt, std::move(base));
}

Catalogue Catalogue::fromTables(std::optional<Table> chosen, std::optional<Table> base,
                                std::string chosenName)
{
    Catalogue catalogue;
    catalogue.m_loaded = chosen.has_value() || base.has_value();
    if (chosen)
        catalogue.m_chosen = std::move(*chosen);
    if (base)
        catalogue.m_base = std::move(*base);
    // Moving the table out does not empty the optional itself, so it still tells whether a table
    // was chosen.
    catalogue.m_chosenName = chosen ? std::move(chosenName) : std::string();
    return catalogue;
}

bool Catalogue::hasKey(const std::string& key) const
{
    return m_chosen.count(key) != 0 || m_base.count(key) != 0;
}

std::string Catalogue::text(const std::string& key) const
{
    auto found = m_chosen.find(key);
    if (found != m_chosen.end())
        return found->second;
    found = m_base.find(key);
    return found != m_base.end() ? found->second : key;
}

// Works in one pass over the text, so braces inside an argument are not replaced in turn.
std::string Catalogue::fill(const std::string& text, const std::vector<std::string>& args)
{
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i)
    {
        if (text[i] == '{')
        {
            const std::size_t close = text.find('}', i);
            // Allows one or two digits: "{12}" has its closing brace 3 places on, while "{123}"
            // has it 4 places on and is copied as it stands, as is "{}".
            if (close != std::string::npos && close > i + 1 && close - i <= 3)
            {
                const std::string digits = text.substr(i + 1, close - i - 1);
                if (digits.find_first_not_of("0123456789") == std::string::npos)
                {
                    const std::size_t index = std::stoul(digits);
                    // A number without an argument leaves the placeholder visible: with one
                    // argument, "{1}" stays "{1}".
                    if (index < args.size())
                    {
                        out += args[index];
                        i = close;
                        continue;
                    }
                }
            }
        }
        out += text[i];
    }
    return out;
}

std::string Catalogue::format(const std::string& key, const std::vector<std::string>& args) const
{
    return fill(text(key), args);
}

} // namespace ZorbixGui
