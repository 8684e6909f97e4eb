// How `list` tells of a board that this user may not open: the fix differs by system.
#pragma once

#include "texts.h"

// The text of such a line, with the placeholder {board}.
TextId NoAccessText();
