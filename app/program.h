// What rastrex and rastrex-convert share around their own work: the signals they guard
// against, the settings they take from the environment, the checks of their file names, the
// GNU long options --help and --version, and a progress line on standard error while a long
// conversion runs.
#pragma once

#include <cstdint>
#include <cstdio>

// Once at the start: a broken pipe fails the write that met it instead of ending the process
// without a word, and Ctrl-C or a terminate signal during a write removes the unfinished file
// before the process ends by that signal.
void ProgramGuard();

// The readers' pixel limit (ImageMaxPixels) from RASTREX_MAX_PIXELS (0 for none); without it
// ProgramDefaultMaxPixels, above the largest colour picture the image record holds (10921 x
// 32767 = 357848407), so that every track file and photo reads and only a larger grey picture
// is refused. False (reported) for a value that is no whole number.
inline constexpr int32_t ProgramDefaultMaxPixels = 400000000;
bool ProgramPixelLimit();

// A name the file layer takes (at most 259 characters): true; false after saying that the name
// is too long.
bool ProgramNameFits(const char* path);

// True when `output` is not the file `input` names; false after saying so when it is (the same
// name, or a link of either kind to it), since writing it would destroy the picture read.
bool ProgramNotTheInput(const char* input, const char* output);

// Looks for "--help" and "--version" among the arguments (whole arguments, wherever they stand;
// the first one found decides). --help prints `usage` on standard output, --version a line with
// the program's name and the library's version; either ends the process with exit code 0 (1
// when standard output could not take the text). Returns when neither is given, leaving every
// argument to the program.
void ProgramStandardOptions(int argc, char** argv, const char* name, const char* usage);

// The threads a conversion may use: RASTREX_THREADS (a whole number; 0 or unset: every
// processor online, 1: one thread) into ImageThreads. False (reported as
// "RASTREX_THREADS=... illegal") for anything else; numbers above the pool's size count as its
// size.
bool ProgramSetThreads();

// When standard error is a terminal: from about a second after this call, while a reader or a
// writer works through an image, shows "name: row R of N (P%)" there, rubbed out at the end of
// each pass, before each message and when the process ends. Does nothing when standard error is
// a file or a pipe. Standard output is never touched.
void ProgramProgressStart(const char* name);

// The progress line's machinery on any stream and clock, for tests: milliseconds from the
// clock, lines written to `stream`. ProgramProgressStart attaches to standard error.
using ProgramClockFn = int64_t (*)();
inline constexpr int64_t ProgramProgressDelayMs = 1000;  // quiet time before the first line
inline constexpr int64_t ProgramProgressStepMs = 100;    // at most ten new lines a second
void ProgramProgressAttach(const char* name, std::FILE* stream, ProgramClockFn clock);
// Rubs out a line that is showing, stops drawing and puts back the hooks it replaced (a hook
// a host installed over them afterwards stays, and the progress hooks then only pass on).
void ProgramProgressDetach();
