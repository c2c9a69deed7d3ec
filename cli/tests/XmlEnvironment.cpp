// The XML libraries are set up once for the test program and released at its end, as
// zorbix does.
#include "CliXmlLibrary.h"

#include <gtest/gtest.h>

namespace
{

class XmlEnvironment : public ::testing::Environment
{
public:
    void SetUp() override { m_library = new VornDiags::BriskCli::CliXmlLibrary(); }
    void TearDown() override { delete m_library; }

private:
    VornDiags::BriskCli::CliXmlLibrary* m_library = nullptr;
};

const ::testing::Environment* const s_environment =
    ::testing::AddGlobalTestEnvironment(new XmlEnvironment);

} // namespace
