// The debug log with an output text file for the host: a file in the record's outputDir
// that a test fills with what it collected from the device. The file is emptied when it is
// opened; text goes in as it is, without prefix or added newline.
#ifndef SAS_SASLOGFORMATTER_H
#define SAS_SASLOGFORMATTER_H

#include "sas/Log2DebugFile.h"

#include <string>

namespace SASTest
{

constexpr int OUTPUT_TEXT_FILE = 0;

class SASLogFormatter : public Log2DebugFile
{
public:
    // The debug log (opened when debugLevel is not 0); the output file stays closed.
    explicit SASLogFormatter(GenericSASDevice* device);
    ~SASLogFormatter() override;

    // Opens the output file of that kind (only OUTPUT_TEXT_FILE); its descriptor, or -1.
    int openOutputFile(int kind);
    // Writes at most the first 2000 characters of text; 0, or -1 when the file cannot be
    // opened or written.
    int log2OutputFile(const char* text);
    void closeOutputFiles();

    const std::string& outputPath() const { return m_outputPath; }

private:
    GenericSASDevice* m_formatterDevice;
    int m_outputFd = -1;
    std::string m_outputPath;
};

// The output file's path for that record at that local time.
std::string outputFilePath(const GenericSASDevice& device, const struct tm& local);

} // namespace SASTest

#endif
