// The terminal's two streams. Texts are UTF-8; on the Windows console they are shown as such.
#pragma once

#include <string>

enum class Stream { Out, Err };

// Writes the text at once (nothing is kept back in a buffer); false when it could not be
// written whole (a full disk, a closed pipe).
bool ConsoleWrite(Stream stream, const std::string& text);
// True when the stream is a terminal (a console window), not a file or a pipe.
bool ConsoleIsTerminal(Stream stream);

#ifndef _WIN32
// Opens the null device on each of the descriptors 0, 1 and 2 that is closed, so that no file
// the program opens later takes the place of the standard input, output or error.
void OpenClosedStandardDescriptors();
#endif
