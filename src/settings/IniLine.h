#pragma once

#include <cstdio>

#include "base/CByteBuffer.h"
#include "base/CStr.h"

// The line grammar of the settings file, in both directions.

// A line is read into a buffer of this size: at most 1023 characters at a
// time, the rest of a longer line comes as the next line.
constexpr int kIniLineBufferBytes = 1024;

// Reads the next line chunk and cuts it at its first CR and at its first LF.
// False at the end of the file or on a read error.
bool ReadIniLine(FILE* file, char (&line)[kIniLineBufferBytes]);

// Cuts the line at its first '#' and returns the text after it, trimmed.
CStr SplitIniComment(char* line);

// Key before the first '=', value after it cut at the first ';' and then at
// the first tab; both trimmed. False when the line holds no '='.
bool ParseIniEntry(const char* line, CStr& key, CStr& value);

// The name between the first '[' and the first ']', accepted only when the
// ']' stands at least three positions after the '['; cut at its first tab
// and trimmed. False when there is no accepted header or the name is empty.
bool ParseIniHeader(const char* line, CStr& name);

// Copy of text (null is empty) without leading and trailing blanks.
CStr TrimmedText(const char* text);

// Appends text with every LF written as CR LF.
bool AppendIniText(CByteBuffer& out, const CStr& text);
