// The operating system's and the C run-time's texts for error codes, for the
// messages of failed system calls. Implemented for Windows only.
#pragma once

#include "foundation/RefString.h"

// "(code) " followed by the C run-time's text for the error number; code 0
// gives just "(0) ".
RefString errnoText(int code);

// "(code) " followed by the system's message text for a Windows error code
// (US English, line end included); only "(code) " when the system has no text.
// Code 0 gives the null (empty) string.
RefString win32ErrorText(unsigned long code);
