// The programs of the package run as modules of one process.  Each module
// is a procedure that never returns normally: it chains to the next
// program (ChainTo) or ends the package.  RunPackage starts a program and
// keeps starting whatever it chains to, with the SharedState intact and
// the toolkit's and services' state fresh for every run.  A chain to a
// program that is not installed shows the diskette prompt here, with the
// screen of the program that asked for it.
#pragma once

#include <string>

namespace cashbook {

using ProgramMain = void (*)();

// Returns the module of a program name ("CASHBOOK", "BKVERIFY", ...), or
// nullptr when the program is not part of this installation.
ProgramMain FindProgram(const std::string& name);

// How the runner finds a program's module; FindProgram for the package.
using ProgramLookup = ProgramMain (*)(const std::string& name);

// Runs `first` and every program it chains to.  Returns the exit status
// when the package ends (PackageEnd); run-time errors and an exhausted key
// script pass through to the caller.
int RunPackage(const std::string& first);

// Before every program but the main menu, the runner makes sure that the
// company the menu chose is still in its control record
// (CheckSharedCompany): another copy may have removed it, or removed a
// company before it so that the record now holds the next one.  Then the
// program does not start: the main menu runs instead, shows this message
// once (it takes it) and goes back to the company choice.
std::string TakeCompanyMovedNotice();

// RunPackage with another set of programs (tests run small modules of
// their own through the same runner).
int RunPrograms(const std::string& first, ProgramLookup lookup);

}  // namespace cashbook
