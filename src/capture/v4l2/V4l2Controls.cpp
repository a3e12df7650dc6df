/*
 * Translates property indices into V4L2 controls by way of one table, whose row gives the value
 * control, its automatic control if there is one, and whether the value is inverted. Each public
 * function looks up the row first and fails on an index outside the table. Nothing is cached, so
 * each call asks the driver afresh.
 */
#include "V4l2Controls.h"

#include <linux/videodev2.h>

namespace {

struct ControlMap {
    uint32_t id;
    uint32_t autoId; // 0 when the property has no automatic mode
    int32_t autoOn;  // value of autoId that means automatic
    int32_t autoOff; // value of autoId that means manual
    bool inverted;   // a 0/1 control whose meaning is the opposite
};

// The property index selects the row, so the order here must match the numbering of the
// properties. Exposure differs from the other automatic modes: its control is a menu in which
// manual is 1 and aperture priority 3, not a 0/1 switch.
const ControlMap kControls[PROPERTY_COUNT] = {
    {V4L2_CID_BRIGHTNESS, 0, 0, 0, false},
    {V4L2_CID_CONTRAST, 0, 0, 0, false},
    {V4L2_CID_HUE, V4L2_CID_HUE_AUTO, 1, 0, false},
    {V4L2_CID_SATURATION, 0, 0, 0, false},
    {V4L2_CID_SHARPNESS, 0, 0, 0, false},
    {V4L2_CID_GAMMA, 0, 0, 0, false},
    {V4L2_CID_COLOR_KILLER, 0, 0, 0, true},
    {V4L2_CID_WHITE_BALANCE_TEMPERATURE, V4L2_CID_AUTO_WHITE_BALANCE, 1, 0, false},
    {V4L2_CID_BACKLIGHT_COMPENSATION, 0, 0, 0, false},
    {V4L2_CID_GAIN, V4L2_CID_AUTOGAIN, 1, 0, false},
    {V4L2_CID_EXPOSURE_ABSOLUTE, V4L2_CID_EXPOSURE_AUTO, V4L2_EXPOSURE_APERTURE_PRIORITY,
     V4L2_EXPOSURE_MANUAL, false},
};

bool queryControl(IV4l2Io& io, uint32_t id, v4l2_queryctrl& out) {
    out = v4l2_queryctrl{};
    out.id = id;
    // An id of 0 fails without asking the driver, which is how a property with no automatic
    // control is answered.
    return id && io.ioctl(VIDIOC_QUERYCTRL, &out) == 0 && !(out.flags & V4L2_CTRL_FLAG_DISABLED);
}

bool readControl(IV4l2Io& io, uint32_t id, int32_t& value) {
    v4l2_control control{id, 0};
    if (io.ioctl(VIDIOC_G_CTRL, &control) != 0)
        return false;
    value = control.value;
    return true;
}

bool writeControl(IV4l2Io& io, uint32_t id, int32_t value) {
    v4l2_control control{id, value};
    return io.ioctl(VIDIOC_S_CTRL, &control) == 0;
}

bool hasAutoControl(IV4l2Io& io, const ControlMap& map) {
    v4l2_queryctrl query;
    return queryControl(io, map.autoId, query);
}

const ControlMap* mapFor(int index) {
    return index >= 0 && index < PROPERTY_COUNT ? &kControls[index] : nullptr;
}

} // namespace

bool V4l2GetPropertyRange(IV4l2Io& io, int index, PropertyRange& out) {
    const ControlMap* map = mapFor(index);
    v4l2_queryctrl query;
    if (!map || !queryControl(io, map->id, query))
        return false;
    out.minimum = query.minimum;
    out.maximum = query.maximum;
    out.step = query.step;
    // Inverting turns 0 into 1 and 1 into 0. The limits need no such step, as a range of 0 to 1
    // inverts to itself.
    out.defaultValue = map->inverted ? 1 - query.default_value : query.default_value;
    out.flags = PROPERTY_FLAG_MANUAL | (hasAutoControl(io, *map) ? PROPERTY_FLAG_AUTO : 0);
    return true;
}

bool V4l2GetProperty(IV4l2Io& io, int index, int32_t& value, int32_t& flags) {
    const ControlMap* map = mapFor(index);
    int32_t raw;
    if (!map || !readControl(io, map->id, raw))
        return false;
    value = map->inverted ? 1 - raw : raw;
    int32_t mode;
    // Compared with the manual value, not with autoOn, because exposure has several automatic
    // modes: full auto (0) and shutter priority (2) count as automatic too. If the mode cannot be
    // read, the property is reported as manual.
    const bool automatic =
        map->autoId && readControl(io, map->autoId, mode) && mode != map->autoOff;
    flags = automatic ? PROPERTY_FLAG_AUTO : PROPERTY_FLAG_MANUAL;
    return true;
}

// Automatic: only the mode changes (the driver owns the value then).
// Manual: the mode is switched off first, as drivers refuse values in
// automatic mode.
bool V4l2SetProperty(IV4l2Io& io, int index, int32_t value, int32_t flags) {
    const ControlMap* map = mapFor(index);
    if (!map)
        return false;
    const bool hasAuto = hasAutoControl(io, *map);
    // The value is ignored here, and the call fails for a property whose automatic control is
    // absent or disabled.
    if (flags & PROPERTY_FLAG_AUTO)
        return hasAuto && writeControl(io, map->autoId, map->autoOn);
    if (hasAuto && !writeControl(io, map->autoId, map->autoOff))
        return false;
    return writeControl(io, map->id, map->inverted ? 1 - value : value);
}
