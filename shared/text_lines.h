// Whole lines of the text files the modules keep, read through the host's
// file operations.
#pragma once

// Read one line of up to size - 1 characters without its line end (nor the
// CRs before it, nor CRs where the line is cut); the rest
// of a longer line is skipped. False at the end of the file.
bool TextReadWholeLine(int file, char *line, int size);
// The number of line ends in a file (0 when it is missing), and whether its
// last line lacks one.
long TextCountLineEnds(const char *path, bool *last_line_open);
