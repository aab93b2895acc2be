#pragma once
// The updater: a fixed POSIX shell script, run as `/bin/sh SCRIPT OLD NEW BAK LOG PID`, that
// waits for the program (PID) to end, copies OLD to BAK keeping its mode, renames NEW over OLD
// and starts OLD again, logging to LOG. The paths reach it only as arguments.

#include <string>
#include <vector>

#include "base/error.h"

namespace zv {

// The script's text.
const std::string& updaterScriptText();

// Writes the script to path (permission bits 0644), replacing an older file (a link there is
// replaced, never followed).
Error writeUpdaterScript(const std::string& path);

// The command that starts the script for the program file, the new file, the backup, the log and
// the program's process id.
std::vector<std::string> updaterCommand(const std::string& script, const std::string& program,
                                        const std::string& newProgram, const std::string& backup,
                                        const std::string& log, long pid);

}  // namespace zv
