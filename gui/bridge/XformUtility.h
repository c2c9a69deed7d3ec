// Client of libXformUtil: XSL transformation of an XML text with a style-sheet file.
#pragma once

#include <map>
#include <string>

namespace ZorbixGui
{

class XformUtility
{
public:
    // The singleton; the first call loads libXformUtil (LibraryLoadError when it cannot).
    // Only the display thread saves, so it takes no lock.
    static XformUtility& getInstance();
    virtual ~XformUtility() = default;

    // 0: the result was appended to out; otherwise out is unchanged. The parameters are
    // not handed on: the style sheet always runs without them.
    int transform(const std::string& styleSheetPath,
                  const std::map<std::string, std::string>& parameters, const std::string& xmlText,
                  std::string& out);

private:
    using TransformFunction = int (*)(const char*, const char* const*, const char*,
                                      void (*)(void*, const char*, std::size_t), void*);
    explicit XformUtility(TransformFunction transform);

    TransformFunction m_transform;
};

} // namespace ZorbixGui
