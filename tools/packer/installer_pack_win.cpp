// installer-pack on Windows: the arguments arrive as UTF-16 (wmain), so that
// any file name arrives intact (see PackerTool.h).
#include <iostream>
#include <string>
#include <vector>

#include "foundation/TextCodec.h"
#include "tools/packer/PackerTool.h"

int wmain(int argc, wchar_t** argv)
{
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) {
        const WChar16* wide = reinterpret_cast<const WChar16*>(argv[i]);
        int32_t n = utf16ToUtf8(wide, nullptr, 0);
        std::string text(size_t(n) + 1, '\0');
        utf16ToUtf8(wide, &text[0], n + 1);
        text.resize(size_t(n));
        args.push_back(text);
    }
    return PackerTool::run(args, std::cout, std::cerr);
}
