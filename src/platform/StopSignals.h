// The stop signals, SIGTERM and SIGINT: a request to end the program. The first one is noted for the main loop,
// which ends the game the way a closed window does (game-end events, shut-down), and the process is given two
// seconds to end; when it has not ended by then (a modal dialog or a script that never returns keeps the frame
// from ending), or at a second stop signal, it ends at once with 128 + the signal's number. A stop signal that comes
// within half a second of the first is part of the same request (`timeout` sends its signal twice at once).
//
// The handler only notes the signal and wakes a watchdog thread (both async-signal-safe); nothing polls on the
// interpreter's or the frame's hot path. A copy of the process made by fork (SDL shows its message boxes in one)
// takes the stop signals' default action and is killed when the program ends, so no process of the program
// outlives it.
#pragma once

namespace platform {

// Time the program has to end after the first stop signal.
constexpr int kStopSignalGraceMilliseconds = 2000;
// A further stop signal ends the program at once only when it comes this long after the first.
constexpr int kStopSignalRepeatMilliseconds = 500;

// Installs the handlers and starts the watchdog thread, and tells SDL to install no handlers of its own (its
// handler turns the signal into a quit event that only a frame reads). Once per process, before SDL starts.
// False when the watchdog could not start: the signals then keep their default action and end the process at
// once.
bool InstallStopSignals();

// The number of the first stop signal received, or 0. Stays set for the rest of the process.
int StopSignalReceived();

} // namespace platform
