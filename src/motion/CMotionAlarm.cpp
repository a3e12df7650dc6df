#include "CMotionAlarm.h"

#include "settings/CPanelValues.h"

CMotionAlarm::CMotionAlarm(CCaptureDevice* device, const CPanelValues* values)
    : CMotionDetector(device), m_device(device) {
    if (values)
        setHoldTimeSource([values] { return values->holdTime_s(); });
    if (m_device)
        m_device->setMotionAlarm(this);
}

// Both threads end while the overrides can still run; only then does the
// device stop asking this object.
CMotionAlarm::~CMotionAlarm() {
    enable(false);
    if (m_device)
        m_device->setMotionAlarm(nullptr);
}

// The alarm actions (pictures, clips, archives, delivery, sound, program)
// attach here; until then an event is only shown in the camera window.
void CMotionAlarm::onMotionFrame(CVideoFrame*) {}

void CMotionAlarm::onMotionEnd() {}
