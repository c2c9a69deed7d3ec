// Text and system helpers of zorbix. All operations are static and keep no state.
#ifndef ZORBIX_CLI_UTILITY_H
#define ZORBIX_CLI_UTILITY_H

#include <string>
#include <vector>

namespace VornDiags
{
namespace BriskCli
{

class Utility
{
public:
    // Flags of tokenize, combined with bitwise or.
    static constexpr int CHECK_NONE = 0;
    static constexpr int CHECK_DELIM_AT_START = 1; // the text must not begin with a delimiter
    static constexpr int CHECK_EMPTY_TOKEN = 2;    // no run of delimiters longer than the set

    virtual ~Utility();

    // Appends the tokens of text, split at any character of delimiters, to tokens.
    // Returns 0, 1 (delimiter at the start, or no token, under CHECK_DELIM_AT_START) or
    // 2 (an empty token under CHECK_EMPTY_TOKEN; the tokens found before it stay).
    static int tokenize(const std::string& text, std::vector<std::string>& tokens, int flags,
                        const std::string& delimiters);

    static bool isRootUser();

    // 0 when equal ignoring the case of ASCII letters, otherwise not 0.
    static int compareNoCase(const std::string& a, const std::string& b);
    // 0 when the first n characters agree ignoring case; a text that ends earlier matches
    // only a text that ends at the same point.
    static int compareNoCaseN(const std::string& a, const std::string& b, int n);

    static std::string toLower(const std::string& text);

    // Remove blanks (" " only) at the start, the end, or both.
    static void trimLeft(std::string& text);
    static void trimRight(std::string& text);
    static void trim(std::string& text);

    // text escaped for XML by the object model's rule: entities and well-formed
    // character references already present stay, so escaped text is not escaped twice.
    static std::string encodeForXml(const std::string& text);

    // True while an update package is being installed (its lock file can be opened).
    static bool isQlnRunning();
    // Test seam: the lock file that isQlnRunning looks at.
    static void setQlnLockPath(const std::string& path);
    static std::string getQlnLockPath();
};

} // namespace BriskCli
} // namespace VornDiags

#endif
