// The file-level driver: compacts or restores one file, taking its orders as
// a command line (flags, an input path and an output path).
//
// The backup engine calls it with (unused, source, target, "/r", "/c"):
// replace the target, print nothing unless a job fails. The `krimp` command
// calls it with the user's own words.
//
// Flags begin with "/" and only their second character counts:
//   /e encode, /d or /u decode (default: decode when the input starts with
//   the signature and is at least 6 bytes long, encode otherwise),
//   /c no messages, /r replace an existing output, /n progress digits,
//   /f /s /x accepted, no effect.
// Every other word after the first is a file name: the input, then the
// output. After a word "--" every word is a file name, so that a name may
// begin with "/".
#pragma once

#include "krimp/compacted_file.h"
#include "krimp/host.h"

#include <span>
#include <string>

namespace krimp {

// DecodeFile's own results besides the codec's.
enum class DecodeResult : int {
    Done = 0,
    CodecFailed = 1001,
    InputError = 1101,
    TooShort = 1102,
    NotCompacted = 1103,
};

// Compacts or restores one file. 1 when the file was processed, also when
// the job reported an error (its result, 0 when it had none, goes to
// *jobResult); 0 when the input could not be opened, the output could not be
// created, or the user gave the file up on a full disk. Argument errors end
// through Host::refuseArguments. The output path in `vector` is updated when
// the host gives the output another name.
int KrimpFile(Host& host, Workspace& space, std::span<std::string> vector, int* jobResult = nullptr);

// The jobs, on the open files of a prepared job.
int EncodeFile(FileJob& job);
int DecodeFile(FileJob& job);

}  // namespace krimp
