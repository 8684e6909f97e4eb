// The terminal's two streams. Texts are UTF-8; on the Windows console they are shown as such.
#pragma once

#include <string>

enum class Stream { Out, Err };

// Writes the text at once (nothing is kept back in a buffer).
void ConsoleWrite(Stream stream, const std::string& text);
// True when the stream is a terminal (a console window), not a file or a pipe.
bool ConsoleIsTerminal(Stream stream);
