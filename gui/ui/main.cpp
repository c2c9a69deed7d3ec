/*
 * Program entry point: passes the command line on to RuzorEreziMain::main().
 */
#include "gui/ui/RuzorEreziMain.h"

int main(int argc, char** argv)
{
    ZorbixGui::RuzorEreziMain::main(argc, argv);
}
