// SPDX-License-Identifier: MIT
// The plain formatted-stream listing, the reference for what a
// straightforward implementation costs.

#include <fstream>
#include <iostream>

// std::endl, a flush and so a write() after every line, is part of the
// loop measured: the README's figures against the plain stream loop are
// taken with it, so it stays.
int main()
{
    std::cout << "Corveth Alliance Problem - Start" << std::endl;  // NOLINT(performance-avoid-endl)
    std::ifstream fileIn("alliances.txt");
    int a = 0;
    int b = 0;
    while (fileIn >> a >> b) {
        std::cout << "{ " << a << " , " << b << " },  " << std::endl;  // NOLINT(performance-avoid-endl)
    }
    fileIn.close();
    return 0;
}
