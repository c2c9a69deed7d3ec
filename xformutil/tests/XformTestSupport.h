/*
 * Builds small style sheets for the xformutil tests and brings the directory helpers into their
 * namespace.
 */
#ifndef XFORMUTIL_TESTS_XFORMTESTSUPPORT_H
#define XFORMUTIL_TESTS_XFORMTESTSUPPORT_H

#include "TempDir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <sys/stat.h>

namespace xformtest
{

// A private directory for style sheets and what they might write.
using ::namesIn;
using ::TempDir;

// The default text output keeps an XML declaration out of expected results. extraNamespaces lands
// inside the start tag, so it must begin with a space.
inline std::string styleSheet(const std::string& body,
                              const std::string& output = "<xsl:output method=\"text\"/>",
                              const std::string& extraNamespaces = "")
{
    return "<xsl:stylesheet version=\"1.0\" "
           "xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\"" +
           extraNamespaces + ">" + output + body + "</xsl:stylesheet>";
}

} // namespace xformtest

#endif
