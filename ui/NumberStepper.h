// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QtGlobal>
#include <functional>

// A whole-number entry with up/down arrows (a text field and a stepper).
//
// The value always lies within [minValue, maxValue]: setValue clamps a value
// outside the range to the nearest bound, and the arrows move by `increment`
// and stop at the bounds. The stepper reports the administrator's changes
// through `edited` (never a change made with setValue); its owner
// reads value() when it needs it.
class NumberStepper {
public:
    virtual ~NumberStepper() = default;

    virtual qint64 value() const = 0;
    // Shows the value clamped into [minValue, maxValue].
    virtual void setValue(qint64 value) = 0;
    // Disabled: shown dimmed, and the administrator cannot change the value.
    virtual void setEnabled(bool enabled) = 0;

    virtual qint64 minValue() const = 0;
    virtual qint64 maxValue() const = 0;
    virtual qint64 increment() const = 0;
    // The administrator is typing a value the stepper has not taken yet (one
    // that is not continuous, before the entry ends). A setValue now would
    // throw the typing away.
    virtual bool hasUnfinishedEntry() const { return false; }

    // The value as the stepper would show it.
    qint64 clamped(qint64 value) const { return qBound(minValue(), value, maxValue()); }
};

// What a stepper is built with.
struct NumberStepperSpec {
    qint64 min = 0;
    qint64 max = 0;
    qint64 incr = 1;
    qint64 defaultValue = 0; // the initial value (clamped)
    enum class Size { Regular, Small, Mini } size = Size::Regular;
    // Called after the administrator changed the value; may be empty.
    std::function<void()> edited;
    // Continuous: a typed value is reported at every keystroke that makes a
    // whole number in range. Not continuous: only when the entry ends (Return,
    // or leaving the field); the arrows report each step either way.
    bool continuous = true;
};
