/*
 * Carries a text and a code from the throw to the handler; a constructor given no text leaves it
 * empty, so what() yields "", not null.
 */
#include "keyguard/LockException.h"

namespace VornDiags
{
namespace BriskCli
{

LockException::LockException(const std::string& text, int code) : m_text(text), m_code(code) {}

LockException::LockException(int code) : m_code(code) {}

LockException::LockException() : m_code(0) {}

std::string LockException::getText() const
{
    return m_text;
}

int LockException::getCode() const
{
    return m_code;
}

LockException::~LockException() = default;

} // namespace BriskCli
} // namespace VornDiags
