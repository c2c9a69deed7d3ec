// Choice of the user-interface language at start-up, with the lines it leaves for the
// debug log. Pure over its inputs, so every rule can be tried without touching the system.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace ZorbixGui
{

// A locale as the environment names it: language and country ("de", "DE").
struct LocaleName
{
    std::string language;
    std::string country;
};

// The process's default locale from LC_ALL, LC_MESSAGES, then LANG (the first that is set
// and not empty), of the form ll_CC[.encoding][@modifier]. "C", "POSIX" or nothing: "en".
LocaleName defaultLocaleFrom(const char* lcAll, const char* lcMessages, const char* lang);
LocaleName defaultLocale();

// "de_DE", or "de" without a country.
std::string localeText(const LocaleName& locale);

// The languages that have a catalogue, in this order.
const std::vector<std::string>& supportedLocales();

// A language argument is 2 or 3 ASCII letters, optionally "_" and 2 letters.
bool isValidLanguageArgument(const std::string& argument);

struct LocaleInputs
{
    std::optional<std::string> argument;
    LocaleName defaultLocale;
    // The SUSE LINUX Enterprise Server 9 check and LC_CTYPE's language and country; either
    // may throw std::exception.
    std::function<bool()> isSles9;
    std::function<std::string()> langAndCountry;
    // The lines of tessel.cfg, or none when it could not be read (with the error's text).
    std::optional<std::vector<std::string>> tesselLines;
    std::string tesselError;
};

struct LocaleChoice
{
    std::string language;           // the chosen language code, lower case
    std::vector<std::string> lines; // lines for the pre-init buffer, in order
};

LocaleChoice chooseLocale(const LocaleInputs& inputs);

// Reads a text file's lines (without their "\n"); none when it cannot be opened or read,
// with the error's text.
std::optional<std::vector<std::string>> readLines(const std::string& path, std::string& error);

} // namespace ZorbixGui
