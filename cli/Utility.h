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

    // Reads the whole file at path into text when it is a regular file. It is opened
    // without blocking and checked before anything is read, so that a FIFO or device
    // planted under its name neither hangs nor feeds the program. Otherwise false, with
    // why saying what was found ("No such file or directory", "not a regular file", ...).
    static bool readRegularFile(const std::string& path, std::string& text, std::string& why);
    // Opens path with flags (O_NONBLOCK is added, O_CLOEXEC too) and keeps it only when it
    // is a regular file; the descriptor (blocking again) or -1, with why as above.
    static int openRegularFile(const std::string& path, int flags, int mode, std::string& why);

    // True while an update package is being installed (its lock file can be opened).
    static bool isQlnRunning();
    // Test seam: the lock file that isQlnRunning looks at.
    static void setQlnLockPath(const std::string& path);
    static std::string getQlnLockPath();
};

} // namespace BriskCli
} // namespace VornDiags

#endif
