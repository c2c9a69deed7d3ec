#include "LockException.h"

namespace VornDiags
{
namespace BriskCli
{

LockException::LockException(const std::string& text, int code) : m_text(text), m_code(code) {}

LockException::~LockException() = default;

} // namespace BriskCli
} // namespace VornDiags
