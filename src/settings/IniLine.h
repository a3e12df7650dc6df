#pragma once

#include <cstdio>
#include <string>

#include "base/CByteBuffer.h"
#include "base/CStr.h"

// The line grammar of the settings file, in both directions.

// Reads the next line whole, however long, and cuts it at its first CR and
// at its first LF. False at the end of the file, on a read error and when
// memory runs out: feof() tells the end apart.
bool ReadIniLine(FILE* file, std::string& line);

// Cuts the line at its first '#' and returns the text after it, trimmed.
CStr SplitIniComment(char* line);

// An entry line has its first '=' before any '#'. The key is the text before
// that '=', trimmed. The value is the rest of the line, trimmed, unless a '#'
// follows a tab there: that '#' starts the comment (as written: value, three
// tabs, '#', comment), and the tabs and blanks before it are no part of the
// value. So a '#' or ';' inside a value is kept. False for any other line.
bool ParseIniEntry(const char* line, CStr& key, CStr& value, CStr& comment);

// The name between the first '[' and the first ']', accepted only when the
// ']' stands at least three positions after the '['; cut at its first tab
// and trimmed. False when there is no accepted header or the name is empty.
bool ParseIniHeader(const char* line, CStr& name);

// Copy of text (null is empty) without leading and trailing blanks.
CStr TrimmedText(const char* text);

// Appends text with every LF written as CR LF.
bool AppendIniText(CByteBuffer& out, const CStr& text);
