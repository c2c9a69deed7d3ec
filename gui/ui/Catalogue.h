// The message catalogue "Nabrisk": one key=value table per language in UTF-8 files
// Nabrisk.properties (the base, English) and Nabrisk_<language>.properties.
#pragma once

#include "gui/ui/LocaleChoice.h"

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace ZorbixGui
{

class Catalogue
{
public:
    using Table = std::map<std::string, std::string>;

    Catalogue() = default;
    virtual ~Catalogue() = default;

    // Reads a table: "key=value" lines; blank lines and lines starting with "#" are skipped;
    // the key is trimmed of blanks, the value starts after "=" and its leading blanks; in the
    // value "\n" is a line break, "\t" a tab and "\\" a backslash. None when the file cannot
    // be read.
    static std::optional<Table> readTable(const std::string& path);
    static Table parseTable(const std::string& text);

    // The table of the language ("en" is the base table's own); when there is none, that of the
    // default locale (language and country, then language); when there is none either, the base
    // table alone. Keys the chosen table lacks come from the base table.
    static Catalogue load(const std::string& directory, const std::string& language,
                          const LocaleName& defaultLocale);
    static Catalogue fromTables(std::optional<Table> chosen, std::optional<Table> base,
                                std::string chosenName = "");

    bool hasKey(const std::string& key) const;
    // The text of the key; the key itself when no table holds it.
    std::string text(const std::string& key) const;
    // The text with {0}, {1}, ... replaced by the arguments.
    std::string format(const std::string& key, const std::vector<std::string>& args) const;
    static std::string fill(const std::string& text, const std::vector<std::string>& args);

    // False when neither the chosen nor the base table could be read.
    bool isLoaded() const { return m_loaded; }
    // The file name of the table chosen, "" for the base table alone.
    const std::string& chosenName() const { return m_chosenName; }

    static const char* const BASE_NAME;
    static const char* const BASE_LANGUAGE;

private:
    Table m_chosen;
    Table m_base;
    bool m_loaded = false;
    std::string m_chosenName;
};

} // namespace ZorbixGui
