// Exceptions never leave a C entry point: every operation that a program or module
// binds by name runs its work through one of these guards, and a failure becomes the
// operation's documented fallback answer.
#ifndef COMMON_CBOUNDARY_H
#define COMMON_CBOUNDARY_H

#include <string>

namespace VornDiags
{
namespace Common
{

// work(), or fallback when it throws anything.
template <typename Result, typename Work>
Result guardedCall(Result fallback, Work&& work) noexcept
{
    try
    {
        return work();
    }
    catch (...)
    {
        return fallback;
    }
}

// work(), with anything it throws dropped.
template <typename Work>
void guardedCall(Work&& work) noexcept
{
    try
    {
        work();
    }
    catch (...)
    {
    }
}

// A NUL-terminated copy of text made with malloc, which the receiver releases with free();
// null only when no memory could be had.
char* newCText(const std::string& text) noexcept;

// newCText of what work() returns; the copy of the empty text when it throws.
template <typename Work>
char* guardedText(Work&& work) noexcept
{
    try
    {
        return newCText(work());
    }
    catch (...)
    {
        return newCText(std::string());
    }
}

} // namespace Common
} // namespace VornDiags

#endif
