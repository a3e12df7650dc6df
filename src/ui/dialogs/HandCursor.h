#pragma once

// The hyperlink's hand cursor, in the cursor file format.
extern const unsigned char kHandCursor[];
extern const unsigned kHandCursorSize;
