// Runs a fuzz target over the files given (directories: every file in them, in name
// order), without libFuzzer, so that every compiler's build replays the corpus.
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);
// Weak, so a target that defines no initializer still links; the address is then null, which main
// tests before calling.
extern "C" __attribute__((weak)) int LLVMFuzzerInitialize(int* argc, char*** argv);

namespace
{

// Appends a plain file as it is and descends into a directory. stat follows symbolic links, so a
// link to a directory is expanded too. A path that cannot be read ends the run with status 2
// instead of being skipped.
void collect(const std::string& path, std::vector<std::string>& files)
{
    struct stat info;
    if (::stat(path.c_str(), &info) != 0)
    {
        std::fprintf(stderr, "replay: cannot read %s\n", path.c_str());
        std::exit(2);
    }
    if (!S_ISDIR(info.st_mode))
    {
        files.push_back(path);
        return;
    }
    DIR* dir = ::opendir(path.c_str());
    if (dir == nullptr)
    {
        std::fprintf(stderr, "replay: cannot list %s\n", path.c_str());
        std::exit(2);
    }
    // The names are read in full and the directory closed before recursing, so nested levels do
    // not each hold a handle open.
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(dir))
    {
        const std::string name = entry->d_name;
        // Following these two entries would recurse without end.
        if (name != "." && name != "..")
            names.push_back(name);
    }
    ::closedir(dir);
    // readdir promises no order. Sorting is by character, so "10" comes before "2".
    std::sort(names.begin(), names.end());
    for (const std::string& name : names)
        collect(path + "/" + name, files);
}

} // namespace

int main(int argc, char** argv)
{
    // Runs before argv is read, since the initializer receives the addresses and may change both.
    if (LLVMFuzzerInitialize != nullptr)
        LLVMFuzzerInitialize(&argc, &argv);
    std::vector<std::string> files;
    for (int i = 1; i < argc; ++i)
        collect(argv[i], files);
    // Directories without files also end here, so a run that replayed nothing does not count as
    // passed.
    if (files.empty())
    {
        std::fprintf(stderr, "replay: no input given\n");
        return 2;
    }
    for (const std::string& file : files)
    {
        std::ifstream in(file, std::ios::binary);
        if (!in)
        {
            std::fprintf(stderr, "replay: cannot read %s\n", file.c_str());
            return 2;
        }
        const std::vector<char> bytes((std::istreambuf_iterator<char>(in)),
                                      std::istreambuf_iterator<char>());
        // Printed before the call, so when an input ends the process the last name on stderr is
        // the one responsible.
        std::fprintf(stderr, "replay: %s\n", file.c_str());
        LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    }
    std::printf("replay: %zu inputs passed\n", files.size());
    return 0;
}
