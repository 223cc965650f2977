#pragma once

// Gives the pages of memory the process has freed back to the system: the
// allocator otherwise keeps them, counted as the program's, for an allocation
// that may never come (the start's windows, answers and passing copies leave
// a megabyte or so spread over the heaps of the window thread and the
// engine's). The pages come back when they are used again, at the cost of a
// fault each: for a moment after which the program idles, not for a busy one.
void returnFreedMemory();
