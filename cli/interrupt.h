// Stop requests: Ctrl-C, a termination request or a closed terminal (SIGINT, SIGTERM, SIGHUP;
// on Windows Ctrl-C, Ctrl-Break and the console's close). The first one is only noted, so that
// every job can stop between two transfers with its bootloader closed; a second one ends the
// program at once.
#pragma once

// From now on the first stop request is only noted; forgets an earlier one. A broken pipe no
// longer ends the program: the write fails and is told as such. One file per platform installs
// the handlers.
void CatchInterrupt();
bool Interrupted();
// The number of the signal noted (SIGINT for Ctrl-C), 0 before any.
int InterruptSignal();

// What the handler does: notes `signal` and returns true when it is the first one. Safe in a
// signal handler and on another thread.
bool NoteInterrupt(int signal);
void ForgetInterrupt();

// The run is over and its connections are closed: on Windows, a console that is being closed
// waits for this (for at most the few seconds Windows gives) before the process ends.
void InterruptedRunEnded();
