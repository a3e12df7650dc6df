#pragma once

#include <cstdint>
#include <cstdio>
#include <vector>

#include "base/CStr.h"

// How the detector is set for one run: the table's mode and mask columns.
struct DetectorSetup {
    const char* mode;
    const char* mask;
};
// Every setup the quality table is measured at.
std::vector<DetectorSetup> QualitySetups();

struct SceneRunOptions {
    int32_t width = 640;
    int32_t height = 480;
    int32_t fps = 15;
    uint32_t run_ms = 0; // 0: the scene's whole script
};

// What one labelled scene did to the detector, judged by the scene's own truth.
struct SceneResult {
    CStr scene;
    CStr mode;
    CStr mask;
    int events = 0;
    int falseEvents = 0;           // events that began with nothing real in the picture
    int objects = 0;               // crossings that began within the run
    int missed = 0;                // of those, crossings without a motion frame
    int32_t entryToMotion_ms = -1; // from entry to the first motion frame; -1: none
    double detectorCpu_pct = -1;   // of one core, the detector thread over the run; -1: unknown
};

// Runs the scene on a built-in test camera through the program's capture
// device and motion detector, at the default threshold and hold time, in
// real time (the detector paces itself on the clock). False, with the
// reason on stderr, when it cannot run.
bool RunScene(const char* scene, const DetectorSetup& setup, const SceneRunOptions& options,
              SceneResult& out);

void PrintQualityTable(FILE* to, const std::vector<SceneResult>& rows);
