// SPDX-License-Identifier: MIT
// The plain formatted-stream listing, the reference for what a
// straightforward implementation costs.

#include <fstream>
#include <iostream>

int main()
{
    std::cout << "Corveth Alliance Problem - Start" << std::endl;
    std::ifstream fileIn("alliances.txt");
    int a = 0;
    int b = 0;
    while (fileIn >> a >> b) {
        std::cout << "{ " << a << " , " << b << " },  " << std::endl;
    }
    fileIn.close();
    return 0;
}
