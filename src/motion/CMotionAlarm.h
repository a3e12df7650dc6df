#pragma once

#include "CMotionDetector.h"

class CPanelValues;

// A camera window's motion alarm: the camera's detector, with the hold time
// read from the control panel's live values at every use. Registers itself
// with the device so the frame thread copies frames while detection runs.
class CMotionAlarm : public CMotionDetector {
  public:
    CMotionAlarm(CCaptureDevice* device, const CPanelValues* values);
    ~CMotionAlarm() override;

  protected:
    void onMotionFrame(CVideoFrame* frame) override;
    void onMotionEnd() override;

  private:
    CCaptureDevice* m_device; // not owned; outlives the alarm
};
