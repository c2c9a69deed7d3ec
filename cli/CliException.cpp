/*
 * Keeps a message and a code for whoever catches it; without a message the text is empty, and the
 * default code is 0.
 */
#include "CliException.h"

namespace VornDiags
{
namespace BriskCli
{

CliException::CliException() : m_code(0) {}

CliException::CliException(int code) : m_code(code) {}

CliException::CliException(const std::string& message, int code) : m_message(message), m_code(code)
{
}

CliException::~CliException() = default;

std::string CliException::getMessage() const
{
    return m_message;
}

int CliException::getCode() const
{
    return m_code;
}

} // namespace BriskCli
} // namespace VornDiags
