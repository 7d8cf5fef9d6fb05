/*
 * Both functions take the text by value, shift only the bytes in one ASCII letter range by the gap
 * between the two cases, and return the changed copy.
 */
#include "cli/TextCase.h"

std::string upperCased(std::string text) {
    for (char& c : text) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return text;
}

std::string lowerCased(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}
