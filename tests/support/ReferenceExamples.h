// Test helper: the script examples of the script reference
// (docs/script-reference.md), each an ```xml block with the heading it
// stands under and the line where it begins.
#pragma once

#include <string>
#include <vector>

namespace reference {

struct Example {
    std::string heading;
    std::string text;
    size_t line;
};

// The examples of the document's text, in their order.
inline std::vector<Example> examplesOf(const std::string& doc)
{
    std::vector<Example> examples;
    std::string heading;
    bool inExample = false;
    size_t number = 0;
    for (size_t at = 0; at < doc.size();) {
        size_t end = doc.find('\n', at);
        if (end == std::string::npos) end = doc.size();
        std::string line = doc.substr(at, end - at);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        ++number;
        if (inExample && line.compare(0, 3, "```") == 0) {
            inExample = false;
        } else if (inExample) {
            examples.back().text += line + "\n";
        } else if (line == "```xml") {
            inExample = true;
            examples.push_back({heading, std::string(), number});
        } else if (!line.empty() && line[0] == '#') {
            heading = line;
        }
        at = end + 1;
    }
    return examples;
}

}  // namespace reference
