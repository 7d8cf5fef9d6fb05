#pragma once
// ASCII letter case of option texts; other bytes are left as they are.
#include <string>

std::string upperCased(std::string text);
std::string lowerCased(std::string text);
