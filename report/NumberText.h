#pragma once
// Number texts of results files, summaries and reports. Formatting never depends on the
// locale: the program never calls setlocale, so printf works in the "C" locale.
#include <string>
#include <vector>

// The score text of a results file: the metric's places filled into "%%.%df", then that
// format applied to the score.
std::string scoreText(double score, int places);

// The score texts of a list of scores, in order.
std::vector<std::string> formatMetricScores(const std::vector<double>& scores, int places);

// printf-style fixed-point text with the given places ("%.2f" for 2).
std::string fixedText(double value, int places);

// The shortest text that reads back as the same Double, with no fractional part on whole
// numbers (6, 1.5): how a JSON serializer writes a Double. Only for finite values.
std::string jsonDoubleText(double value);

// A fixed-point score text as an exact decimal number: trailing zeros after the point are
// dropped, and the point too when nothing remains (4.50 -> 4.5, 100.00 -> 100, 0.000000 -> 0).
std::string decimalNumberText(const std::string& fixedPointText);
