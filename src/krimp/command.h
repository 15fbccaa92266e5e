// The `krimp` command: the driver on the host's files, outside the program.
//   krimp [/e | /d] [/r] [/c] [/n] [--] INPUT OUTPUT
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace krimp {

// Runs the command on its words (the first is the command's name) and
// answers its exit status: 0 the file was processed; 1 it was not (input,
// output or disk trouble, said on `errors`) or its job failed; 2 the
// arguments were refused or the output exists without /r.
int runKrimpCommand(std::vector<std::string> words, std::ostream& errors);

}  // namespace krimp
