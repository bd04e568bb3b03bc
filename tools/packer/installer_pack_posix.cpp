// installer-pack on Linux: builds installers and inspects them (see
// PackerTool.h).
#include <iostream>
#include <string>
#include <vector>

#include "tools/packer/PackerTool.h"

int main(int argc, char** argv)
{
    std::vector<std::string> args(argv + 1, argv + argc);
    return PackerTool::run(args, std::cout, std::cerr);
}
