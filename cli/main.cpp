#include <cstdio>

int main() {
    std::puts("ZELM - Version 2.0.0");
    return 0;
}
