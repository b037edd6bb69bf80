// What the toolkit's programs (lexitab, lexitab-serve) do alike: their
// start-up and the form of their complaints.
#pragma once

#include <string>

// A standard descriptor that was closed when the program started is taken
// by /dev/null before any file is opened, so that no file or socket the
// program opens becomes its standard input, output or error. Standard
// input is opened for writing and the others for reading, so that using
// them still fails as it would have.
void hold_standard_descriptors();

// Prints "lexitab COMMAND: message" on standard error.
void complain(const char* command, const std::string& message);
