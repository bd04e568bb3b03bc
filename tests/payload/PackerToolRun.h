// Test helper: one run of installer-pack's command line in the process, with
// its exit code and what it printed on each stream.
#pragma once

#include <sstream>
#include <string>
#include <vector>

#include "tools/packer/PackerTool.h"

struct ToolRun {
    int code;
    std::string out;
    std::string err;
};

inline ToolRun runPackerTool(const std::vector<std::string>& args)
{
    std::ostringstream out, err;
    int code = PackerTool::run(args, out, err);
    return {code, out.str(), err.str()};
}
