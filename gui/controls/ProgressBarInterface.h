// ProgressBarInterface: what the progress display needs of a page's
// progress bar, whichever kind it is (native gauge, custom-drawn, flat).
#pragma once

#include <cstdint>

class ProgressBarInterface {
public:
    virtual ~ProgressBarInterface() = default;
    virtual int32_t getRange() = 0;
    virtual void setRange(int32_t range) = 0;
    virtual int32_t getValue() = 0;
    virtual void setValue(int32_t value) = 0;
};
