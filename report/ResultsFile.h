#pragma once
// Creation and writing of a results file, shared by the results writers.
#include <string>

#include "report/AtomicFile.h"

// The path as the results writers use it: a leading "~" or "~user" expanded, empty and "."
// components removed, ".." resolved in absolute paths, no trailing separator.
std::string standardizedPath(const std::string& path);

// Replaces the file at the standardised path by the contents in one step (writeFileAtomically):
// on failure the old file stays. Every failure is logged and thrown as a VQError naming the path
// as passed and the reason: "Failed to create results file: " when the file cannot be created,
// "Failed to write results file: " when a write fails (a full disk, a file-size limit),
// "Failed to rename results file into place: " when the written file cannot take its place.
void writeResultsFile(const std::string& path, const std::string& contents);

// The same file staged at the standardised path and not yet in place (StagedFile); a failure
// to stage it is logged and thrown as writeResultsFile does.
StagedFile stageResultsFile(const std::string& path, const std::string& contents);

// Logs and throws the failure of the results file at the path, as writeResultsFile does.
[[noreturn]] void failResultsFile(const std::string& path, const FileWriteError& error);
