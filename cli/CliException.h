// The one exception type that the parts of zorbix throw to each other.
#ifndef ZORBIX_CLI_CLIEXCEPTION_H
#define ZORBIX_CLI_CLIEXCEPTION_H

#include <string>

namespace VornDiags
{
namespace BriskCli
{

class CliException
{
public:
    CliException();
    explicit CliException(int code);
    CliException(const std::string& message, int code);
    virtual ~CliException();

    virtual std::string getMessage() const;
    virtual int getCode() const;

private:
    std::string m_message;
    int m_code;
};

} // namespace BriskCli
} // namespace VornDiags

#endif
