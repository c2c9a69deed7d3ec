// The graphical program's way in: load the library by name and bind the
// operation by its fixed name.
#include "xformutil/XformUtilityBridge.h"
#include "XformTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <dlfcn.h>
#include <string>
#include <thread>
#include <vector>

using xformtest::styleSheet;
using xformtest::TempDir;

namespace
{

// The context is the std::string passed to the call. Appending, not assigning, lets a test see
// both earlier content and a second delivery.
void appendTo(void* context, const char* text, size_t length)
{
    static_cast<std::string*>(context)->append(text, length);
}

// Each test gets its own directory and style sheet, while dlopen hands back the already loaded
// library, so the utility inside it carries over between tests in one process.
class XformBridge : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The program never unloads the library; neither does the test.
        void* lib = dlopen("libXformUtil.so", RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(lib, nullptr) << dlerror();
        m_transform =
            reinterpret_cast<XformUtility_transform_fn>(dlsym(lib, "XformUtility_transform"));
        ASSERT_NE(m_transform, nullptr) << dlerror();
        // The sheet prints "[p:r]", where p reads "default" unless a parameter replaces it.
        m_sheet = m_dir.write("b.xsl", styleSheet("<xsl:param name=\"p\" select=\"'default'\"/>"
                                                  "<xsl:template match=\"/\">[<xsl:value-of "
                                                  "select=\"$p\"/>:<xsl:value-of select=\"/r\"/>]"
                                                  "</xsl:template>"));
    }

    TempDir m_dir;
    std::string m_sheet;
    XformUtility_transform_fn m_transform = nullptr;
};

TEST_F(XformBridge, SuccessAppendsToTheBuffer)
{
    std::string buffer = "held|";
    EXPECT_EQ(m_transform(m_sheet.c_str(), nullptr, "<r>one</r>", appendTo, &buffer), 0);
    EXPECT_EQ(buffer, "held|[default:one]");
    // The second call must add to the first result, through the same utility instance.
    EXPECT_EQ(m_transform(m_sheet.c_str(), nullptr, "<r>two</r>", appendTo, &buffer), 0);
    EXPECT_EQ(buffer, "held|[default:one][default:two]");
}

TEST_F(XformBridge, CallsFromSeveralThreadsEachGetTheirOwnResult)
{
    std::vector<std::thread> threads;
    std::atomic<int> wrong{0};
    for (int t = 0; t < 4; ++t)
        threads.emplace_back(
            [&, t]
            {
                for (int i = 0; i < 20; ++i)
                {
                    // Each thread has its own range of numbers: thread 2 sends 200 to 219, so a
                    // text delivered to the wrong thread cannot match.
                    const std::string text = "<r>" + std::to_string(t * 100 + i) + "</r>";
                    std::string buffer;
                    // The || finishes the call before buffer is compared; a bad status or a wrong
                    // text adds one to the count.
                    wrong += m_transform(m_sheet.c_str(), nullptr, text.c_str(), appendTo,
                                         &buffer) != 0 ||
                             buffer != "[default:" + std::to_string(t * 100 + i) + "]";
                }
            });
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(wrong.load(), 0);
}

// If the array were read, the result would be "[given:x]".
TEST_F(XformBridge, ParametersAreNotHandedOn)
{
    const char* parameters[] = {"p", "'given'", nullptr};
    std::string buffer;
    EXPECT_EQ(m_transform(m_sheet.c_str(), parameters, "<r>x</r>", appendTo, &buffer), 0);
    EXPECT_EQ(buffer, "[default:x]");
}

TEST_F(XformBridge, FailureLeavesTheBufferUnchanged)
{
    const std::string missing = m_dir.file("missing.xsl");
    // The first two cases fail inside the transformation; the other three are turned away by the
    // null checks before the utility is touched. The pointers borrow from m_sheet and missing,
    // which outlive the loop.
    const struct
    {
        const char* sheet;
        const char* xml;
        XformUtilityAppend append;
    } cases[] = {
        {m_sheet.c_str(), "<r>unclosed", appendTo},
        {missing.c_str(), "<r>x</r>", appendTo},
        {nullptr, "<r>x</r>", appendTo},
        {m_sheet.c_str(), nullptr, appendTo},
        {m_sheet.c_str(), "<r>x</r>", nullptr},
    };
    for (const auto& c : cases)
    {
        std::string buffer = "held";
        EXPECT_EQ(m_transform(c.sheet, nullptr, c.xml, c.append, &buffer), -1);
        EXPECT_EQ(buffer, "held");
    }
}

} // namespace
