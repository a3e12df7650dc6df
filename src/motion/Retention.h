#pragma once

#include "record/CJanitor.h"

class CIniFile;

// The janitor of our recordings, alarm pictures, clips and archives, one for
// the program: started by whatever runs the cameras (the main window, the
// program without a window), stopped before the settings store goes. It
// reads the RETENTION limits and the folders from the store at each pass,
// so changes apply without a restart. The thread that starts it stops it.
bool StartRetention(CIniFile& store, const CJanitor::Intervals& intervals = {});
void StopRetention();

// The rules and limits the store gives now: recordings and clips in the AVI
// folder, pictures in the picture folder, archives older than an hour in
// the program folder.
RetentionConfig ReadRetentionConfig(CIniFile& store);
