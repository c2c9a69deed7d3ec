#include "ModHost.h"

int main(int argc, char** argv)
{
    return runModhost(std::vector<std::string>(argv + 1, argv + argc), stdout);
}
