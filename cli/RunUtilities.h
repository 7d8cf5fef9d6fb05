#pragma once
#include <string>

#include "base/RunUtilities.h"

// Local date and time of the call: "Date_2024-03-05_Time_07-08-09".
std::string timestampString();
