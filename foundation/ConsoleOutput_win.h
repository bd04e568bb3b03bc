// The console side of the coloured print on Windows (ConsoleOutput_win.cpp).
#pragma once

// Writes the text to the console handle, then applies the sequence's
// attribute (ESC "[0m" restores the attributes saved by the running print);
// a sequence outside the table leaves the attribute unchanged. Null text or
// sequence: that part is skipped.
void writeConsoleRun(void* consoleHandle, const char* text, const char* sequence);
