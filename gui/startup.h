// The program from start to end; returns the exit status.
#pragma once

int RunProgram(int argc, char** argv);
