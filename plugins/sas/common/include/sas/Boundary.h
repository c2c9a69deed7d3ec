// Exceptions never leave an exported operation of a plug-in: each runs its work through
// one of these guards, and a failure becomes the operation's documented fallback.
#ifndef SAS_BOUNDARY_H
#define SAS_BOUNDARY_H

namespace SASTest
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

} // namespace SASTest

#endif
