#ifndef VORNDIAGS_BRISKCLI_LOCKEXCEPTION_H
#define VORNDIAGS_BRISKCLI_LOCKEXCEPTION_H

#include <exception>
#include <string>

namespace VornDiags
{
namespace BriskCli
{

// The one error of the lock library: lock-name entries that cannot be loaded.
class LockException : public std::exception
{
public:
    LockException(const std::string& text, int code);
    explicit LockException(int code);
    LockException();
    ~LockException() override;

    virtual std::string getText() const;
    virtual int getCode() const;
    const char* what() const noexcept override { return m_text.c_str(); }

private:
    std::string m_text;
    int m_code;
};

} // namespace BriskCli
} // namespace VornDiags

#endif
