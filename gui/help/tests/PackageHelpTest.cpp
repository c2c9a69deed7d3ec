// The help files of the simulated machine: every package of data/packages has one per
// language, listed in help.lst, read by the program's help parser, naming every test of the
// package in that language and its capabilities as the package declares them.
#include "gui/xml/HelpText.h"

#include <tessel/Simulation.h>

#include <gtest/gtest.h>

#include <dirent.h>
#include <fstream>
#include <set>
#include <sstream>
#include <sys/stat.h>

using namespace ZorbixGui;
namespace Sim = VornDiags::Tessel::Simulation;

namespace
{

// A file that cannot be opened gives an empty text, not an error, so callers notice it through
// their own checks. Binary mode keeps the bytes as they are.
std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::vector<Sim::Package> simulatedPackages()
{
    std::vector<Sim::Package> packages;
    DIR* dir = ::opendir(ZORBIX_PACKAGES_SOURCE);
    // An unreadable directory gives an empty list; the check for seven packages in the first test
    // is what reports it.
    if (dir == nullptr)
        return packages;
    while (const dirent* entry = ::readdir(dir))
    {
        const std::string name = entry->d_name;
        // The shortest accepted name has one character before the ending, such as "a.pkg". The
        // length is tested first, because size() - 4 would wrap around for a shorter name.
        if (name.size() < 5 || name.compare(name.size() - 4, 4, ".pkg") != 0)
            continue;
        Sim::Package package;
        const std::string error = Sim::parsePackage(
            readFile(std::string(ZORBIX_PACKAGES_SOURCE) + "/" + name), name, package);
        // A package with a parse error is still added, so the number of packages stays right and
        // the failure names the file.
        EXPECT_EQ(error, "") << name;
        packages.push_back(package);
    }
    ::closedir(dir);
    return packages;
}

// Each line is taken as it is, without trimming, so a blank line counts as an entry and would
// upset the comparison of sizes. A missing list gives no lines.
std::vector<std::string> listedFiles(const std::string& listPath)
{
    std::vector<std::string> lines;
    std::ifstream in(listPath);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

bool exists(const std::string& path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

struct Language
{
    std::string code;
    std::string abortWord;
    std::string suspendWord;
};
// The words a help file must use for the two capabilities in each language. A new language needs a
// row here, or its files are not checked.
const Language LANGUAGES[] = {{"en", "Abort", "Suspend"}, {"de", "Abbrechen", "Anhalten"}};

// Compares whole entries, including upper and lower case, so "Abort" is not found in an entry that
// merely contains it.
bool holds(const std::vector<std::string>& list, const std::string& word)
{
    return std::find(list.begin(), list.end(), word) != list.end();
}

} // namespace

TEST(PackageHelp, EveryPackageHasOneListedFileNamedByItsKey)
{
    const std::vector<Sim::Package> packages = simulatedPackages();
    // The fixed number catches packages that were not found at all, which the loops over the
    // packages would pass over in silence. It has to change when a package is added or removed.
    ASSERT_EQ(packages.size(), 7u);
    const std::vector<std::string> listed =
        listedFiles(std::string(ZORBIXGUI_HELP_SOURCE) + "/help.lst");
    // Equal sizes together with the search for each package's file below mean that the list names
    // no file without a package, as long as the base names differ.
    ASSERT_EQ(listed.size(), packages.size());
    for (const Sim::Package& package : packages)
    {
        const std::string file = package.baseName + ".xml";
        EXPECT_TRUE(holds(listed, file)) << file;
        // The program's help and zorbix's share the directory: no name is taken twice.
        EXPECT_FALSE(exists(std::string(ZORBIX_HELP_SOURCE) + "/en/" + file)) << file;
        for (const Language& language : LANGUAGES)
            EXPECT_TRUE(
                exists(std::string(ZORBIXGUI_HELP_SOURCE) + "/" + language.code + "/" + file))
                << language.code << "/" << file;
    }
}

// Compares in both directions: each test of a package needs help with matching capabilities, and
// each help entry needs a test in the package.
TEST(PackageHelp, EachFileNamesEveryTestOfItsPackageWithItsCapabilities)
{
    for (const Sim::Package& package : simulatedPackages())
    {
        for (const Language& language : LANGUAGES)
        {
            SCOPED_TRACE(language.code + "/" + package.baseName);
            const std::string path = std::string(ZORBIXGUI_HELP_SOURCE) + "/" + language.code +
                                     "/" + package.baseName + ".xml";
            // Declared outside the try block because the parser ends with that block, while the
            // groups and tests used below belong to this help text.
            std::shared_ptr<HelpText> pack;
            try
            {
                HelpXmlDomParser parser(path);
                EXPECT_EQ(parser.getBaseName(), package.baseName);
                pack = parser.getHelpText();
            }
            catch (const HelpFileError& error)
            {
                ADD_FAILURE() << error.what();
                // One unreadable file is recorded as a failure, and the remaining languages and
                // packages are still checked.
                continue;
            }
            const std::map<std::string, std::string>& strings = package.strings.at(language.code);
            // The pointers refer to entries inside pack, which must therefore live as long as this
            // map. If two groups describe a test of the same name, emplace keeps the first.
            std::map<std::string, const TestHelp*> helped;
            for (const HelpGroup* group : pack->getAllHelpGroup())
            {
                EXPECT_FALSE(group->_numbered) << "every group is keyed";
                EXPECT_FALSE(group->m_deviceHelp.DeviceName.empty());
                EXPECT_FALSE(group->m_deviceHelp.DeviceDescription.empty());
                for (const TestHelp& test : group->m_testHelpList)
                {
                    EXPECT_FALSE(test.TestDescription.empty()) << test.TestName;
                    EXPECT_FALSE(test.TestMode.empty()) << test.TestName;
                    helped.emplace(test.TestName, &test);
                }
            }
            std::set<std::string> packageNames;
            for (const Sim::Test& test : package.tests)
            {
                // The name is only a key into the package's strings; the help is matched by the
                // translated text found there. Both asserts end the test, because the values are
                // dereferenced right after them.
                ASSERT_TRUE(test.name.has_value());
                const auto text = strings.find(*test.name);
                ASSERT_NE(text, strings.end()) << *test.name;
                packageNames.insert(text->second);
                const auto help = helped.find(text->second);
                if (help == helped.end())
                {
                    ADD_FAILURE() << "no help for " << text->second;
                    continue;
                }
                const auto caps = test.tokens.find("TestCapabilities");
                // A test that declares no capabilities is treated as having none, so neither word
                // may appear in its help.
                const std::string declared = caps == test.tokens.end() ? "" : caps->second;
                const std::vector<std::string>& shown = help->second->TestCapabilities;
                // Equality checks both ways: a declared capability must be shown, and one that is
                // shown must be declared. A test declaring only "abort" needs "Abbrechen" in the
                // German file and must not have "Anhalten".
                EXPECT_EQ(holds(shown, language.abortWord),
                          declared.find("abort") != std::string::npos)
                    << text->second;
                EXPECT_EQ(holds(shown, language.suspendWord),
                          declared.find("suspend") != std::string::npos)
                    << text->second;
            }
            // The reverse direction finds help left behind for a test that was renamed or removed.
            for (const auto& [name, test] : helped)
                EXPECT_EQ(packageNames.count(name), 1u)
                    << "help for a test the package lacks: " << name;
        }
    }
}

// What the program does at start-up: the staged list read against the staged directory.
TEST(PackageHelp, StagedFilesLoadThroughTheHandler)
{
    for (const Language& language : LANGUAGES)
    {
        // Declared before the handler, which keeps a callback that refers to it, so that it is
        // destroyed after the handler.
        std::vector<std::string> errors;
        HelpTextHandler handler(std::string(ZORBIX_STAGE_BIN) + "/help/" + language.code,
                                std::string(ZORBIX_STAGE_BIN) + "/help.lst",
                                [&](DebugLevel, const std::string& text)
                                { errors.push_back(text); });
        handler.initialize(true);
        // Comparing with an empty list, instead of asking whether it is empty, makes a failure
        // print the collected messages.
        EXPECT_EQ(errors, std::vector<std::string>{}) << language.code;
        for (const Sim::Package& package : simulatedPackages())
        {
            const auto pack = handler.getHelpPack(package.baseName);
            ASSERT_NE(pack, nullptr) << language.code << "/" << package.baseName;
            EXPECT_EQ(pack->getBaseName(), package.baseName);
            // The help tab shows the pack itself, one bar between two groups.
            const std::vector<HelpRun> runs = layoutHelpText(
                pack.get(), package.baseName, [](const std::string& key) { return key; });
            // front() on an empty vector is undefined, so the test must stop here if the layout
            // gave nothing.
            ASSERT_FALSE(runs.empty());
            EXPECT_EQ(runs.front().style, HelpRun::Style::DeviceName);
            size_t bars = 0;
            for (const HelpRun& run : runs)
                bars += run.style == HelpRun::Style::Separator ? 1 : 0;
            // Three groups need two bars. Adding 1 to the bars avoids subtracting from an unsigned
            // size, which would wrap around for a pack without groups.
            EXPECT_EQ(bars + 1, pack->getAllHelpGroup().size()) << package.baseName;
        }
    }
}
