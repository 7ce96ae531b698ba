// The command line: lektab --help and lektab --version are answered on
// standard output before anything else happens, without touching the terminal
// or any file of the program; every other argument is ignored, as the program
// has always ignored its arguments.
#pragma once

// The German usage text (UTF-8) and the version line ("lektab 1.0.0"), each
// ending in a line end.
extern const char* const UsageText;
const char* VersionText();

// Answers the first of --help and --version among argv[1] to argv[argc - 1]:
// the text in the character set of the user's locale (UTF-8, Latin-1, ASCII
// with the nearest letters), to standard output. Returns the exit status then
// (0; 1 with a German sentence on standard error when standard output cannot
// be written), or -1 when neither is given and the program is to run.
int AnswerArguments(int argc, const char* const* argv);
