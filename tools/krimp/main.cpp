// krimp: compacts a file, or expands a compacted one, outside the program.
#include "krimp/command.h"

#include <iostream>

int main(int argc, char** argv)
{
    return krimp::runKrimpCommand(std::vector<std::string>(argv, argv + argc), std::cerr);
}
