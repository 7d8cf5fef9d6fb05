#pragma once
// Creation and writing of a results file, shared by the results writers.
#include <string>

// The path as the results writers use it: a leading "~" or "~user" expanded, empty and "."
// components removed, ".." resolved in absolute paths, no trailing separator.
std::string standardizedPath(const std::string& path);

// Replaces the file at the standardised path by the contents. Every failure is logged and
// thrown as a VQError naming the path as passed: "Failed to create results file: " when the
// file cannot be created or opened, "Failed to write results file: " when a write or the close
// fails.
void writeResultsFile(const std::string& path, const std::string& contents);
