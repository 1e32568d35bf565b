// A bare C++ program that prints one line, as `velmar --version` does.
#include <iostream>

int main() {
    std::cout << "velmar 1.0.0\n";
    return 0;
}
