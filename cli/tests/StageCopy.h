// The data of the staged tree (configuration, style sheets, help, the controller's
// configuration and packages), copied once per test program into a temporary directory, so
// that tests that work as the program does never leave anything in the stage itself.
#ifndef ZORBIX_CLI_TESTS_STAGECOPY_H
#define ZORBIX_CLI_TESTS_STAGECOPY_H

#include <string>

// The bin directory of the copy; removed when the test program ends.
const std::string& stageCopyBin();

#endif
