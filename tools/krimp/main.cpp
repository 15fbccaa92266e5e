// krimp: compacts a file, or expands a compacted one, outside the program.
#include "krimp/command.h"
#include "krimp/file_host.h"

#include <iostream>

int main(int argc, char** argv)
{
    krimp::removeUnfinishedOutputOnEndSignals();
    return krimp::runKrimpCommand(std::vector<std::string>(argv, argv + argc), std::cerr);
}
