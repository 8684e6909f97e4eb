// Ctrl-C: the first one is noted, so that the program can stop where nothing is left half done
// and the bootloader is closed; a second one ends the program at once.
#pragma once

// From now on the first Ctrl-C (or termination request) is only noted; forgets an earlier one.
// One file per platform installs the handler.
void CatchInterrupt();
bool Interrupted();

// What the handler does with the first one; safe in a signal handler and on another thread.
void NoteInterrupt();
void ForgetInterrupt();
