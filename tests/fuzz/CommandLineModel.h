// A plain model of the command-line rules for the command-line targets:
// the arguments as entries, the strict integer, the case-blind compare.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "foundation/CommandLineParamList.h"
#include "foundation/RefString.h"

namespace CommandLineModel {

struct Param {
    std::string name;
    std::string value;  // an absent value is the empty text here
};

inline std::string lower(std::string text)
{
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    return text;
}

// The arguments as the list's rules read them; false where parsing stops (a
// value with no option to belong to).
inline bool parse(const std::vector<std::string>& arguments, std::vector<Param>* params)
{
    bool open = false;
    for (const std::string& arg : arguments) {
        if (arg.empty()) continue;
        std::string candidate;
        if (arg[0] == '-') {
            std::string name = arg.substr(arg.size() > 1 && arg[1] == '-' ? 2 : 1);
            size_t equals = name.find('=');
            if (equals != std::string::npos) {
                candidate = name.substr(equals + 1);
                name.resize(equals);
            }
            params->push_back(Param{name, ""});
            open = true;
        } else {
            if (!open) return false;
            candidate = arg[0] == '=' ? arg.substr(1) : arg;
        }
        if (!candidate.empty()) {
            if (candidate.size() >= 2 && candidate.front() == '"' && candidate.back() == '"')
                candidate = candidate.substr(1, candidate.size() - 2);
            params->back().value = candidate;
            open = false;
        }
    }
    return true;
}

// An optional sign and digits only, within 32 bits.
inline bool strictInt(const std::string& text, int32_t* value)
{
    size_t i = text.size() > 0 && (text[0] == '-' || text[0] == '+') ? 1 : 0;
    if (i == text.size()) return false;
    int64_t v = 0;
    for (; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9') return false;
        v = v * 10 + (text[i] - '0');
        if (v > 2147483648LL) return false;
    }
    if (text[0] == '-') v = -v;
    if (v > 2147483647LL || v < -2147483648LL) return false;
    *value = static_cast<int32_t>(v);
    return true;
}

inline std::string text(const char* p)
{
    return p ? std::string(p) : std::string();
}

// The list as the parser built it, in the model's form.
inline std::vector<Param> fromList(const CommandLineParamList& list)
{
    std::vector<Param> out;
    for (int32_t i = 0; i < list.count(); ++i) out.push_back(Param{text(list.at(i)->name), text(list.at(i)->value)});
    return out;
}

// NUL-separated arguments.
inline std::vector<std::string> splitArguments(const std::string& bytes)
{
    std::vector<std::string> out;
    size_t start = 0;
    while (start <= bytes.size() && out.size() < 64) {
        size_t end = bytes.find('\0', start);
        if (end == std::string::npos) end = bytes.size();
        out.push_back(bytes.substr(start, end - start));
        start = end + 1;
    }
    return out;
}

}  // namespace CommandLineModel
