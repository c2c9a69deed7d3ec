// A private temporary directory for one test, removed with everything in it.
#ifndef TESTSUPPORT_TEMPDIR_H
#define TESTSUPPORT_TEMPDIR_H

#include <set>
#include <string>
#include <vector>

class TempDir
{
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return m_path; }
    std::string file(const std::string& name) const { return m_path + "/" + name; }
    // Writes text to the file name inside the directory and returns its path.
    std::string write(const std::string& name, const std::string& text) const;
    // Whether anything (a link included) stands under the name inside the directory.
    bool exists(const std::string& name) const;

private:
    std::string m_path;
};

// Makes path the working directory until destroyed; the programs find their data
// relative to it.
class WorkingDirectory
{
public:
    explicit WorkingDirectory(const std::string& path);
    ~WorkingDirectory();
    WorkingDirectory(const WorkingDirectory&) = delete;
    WorkingDirectory& operator=(const WorkingDirectory&) = delete;

private:
    std::string m_saved;
};

// The whole content of a file; empty when it cannot be read.
std::string readFile(const std::string& path);

// The lines of a text, without their newlines.
std::vector<std::string> linesOf(const std::string& text);

// Replaces the content of the file at path with text.
void writeFile(const std::string& path, const std::string& text);

// The names in a directory.
std::set<std::string> namesIn(const std::string& directory);

#endif
