/*
 * Supplies Talker::trustedLibraryDirs from a list that a test fills through set; until then the
 * list holds just its closing null.
 */
#include "TestLibraryDirs.h"

#include "sas/LibraryDirs.h"

namespace
{

std::vector<std::string> s_dirs;
std::vector<const char*> s_list = {nullptr};

} // namespace

namespace TestLibraryDirs
{

void set(const std::vector<std::string>& dirs)
{
    s_dirs = dirs;
    s_list.clear();
    // The pointers borrow the text of s_dirs, so the copy is made first.
    for (const std::string& dir : s_dirs)
        s_list.push_back(dir.c_str());
    s_list.push_back(nullptr);
}

} // namespace TestLibraryDirs

namespace Talker
{

const char* const* trustedLibraryDirs()
{
    return s_list.data();
}

} // namespace Talker
