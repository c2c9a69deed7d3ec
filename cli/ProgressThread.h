// The progress thread of a test run: polls the request map every 3 seconds until every
// request is complete, then hands the report document to the job processor.
#ifndef ZORBIX_CLI_PROGRESSTHREAD_H
#define ZORBIX_CLI_PROGRESSTHREAD_H

#include "CliThread.h"

namespace VornDiags
{
namespace BriskCli
{

class ProgressThread : public CliThread
{
public:
    ProgressThread();
    ~ProgressThread() override;

    // argument: the CliJobProcessor.
    void run(void* argument) override;
};

} // namespace BriskCli
} // namespace VornDiags

#endif
