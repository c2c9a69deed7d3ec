// The binding tests' trusted library directories, set by the test in place of the
// system's.
#ifndef SAS_TESTS_TESTLIBRARYDIRS_H
#define SAS_TESTS_TESTLIBRARYDIRS_H

#include <string>
#include <vector>

namespace TestLibraryDirs
{

void set(const std::vector<std::string>& dirs);

} // namespace TestLibraryDirs

#endif
