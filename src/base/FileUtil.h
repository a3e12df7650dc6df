#pragma once

// True when a file or folder of that path exists.
bool FileExists(const char* path);

// Creates every missing folder along an absolute path (first character '/',
// at most 799 characters). New levels are for their owner only (0700): they
// hold alarm pictures, recordings and queued mails; an existing folder keeps
// its mode. False for a relative path and at the first level that cannot be
// created; levels created before stay.
bool MakeDirPath(const char* path);
