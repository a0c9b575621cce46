// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "ui/NumberStepper.h"
#include "ui/Views.h"

#include <QPointer>
#include <QSpinBox>
#include <QWidget>
#include <memory>

// A whole-number field with up/down arrows. Whatever the administrator types
// is accepted while typing and, when the entry ends (Return or leaving the
// field), clamped into the range and put on the step grid (min + k * step):
// typing 99 into a 0..60 field gives 60.
class NumberStepperWidget : public QSpinBox {
    Q_OBJECT
public:
    NumberStepperWidget(const NumberStepperSpec& params, QWidget* parent = nullptr);

    // The value clamped into the range and rounded to the nearest step.
    int normalised(qint64 value) const;
    // The field holds typed text the value does not follow yet.
    bool hasUnfinishedEntry() const { return cleanText() != textFromValue(value()); }

protected:
    QValidator::State validate(QString& input, int& pos) const override;
    void fixup(QString& input) const override;
};

// The NumberStepper the controller owns. The widget belongs to the window;
// when the window is gone first, the stepper keeps answering with its last
// known value and does nothing else.
class QtNumberStepper : public NumberStepper {
public:
    QtNumberStepper(const NumberStepperSpec& params, NumberStepperWidget* widget);
    ~QtNumberStepper() override;

    qint64 value() const override;
    void setValue(qint64 value) override;
    void setEnabled(bool enabled) override;
    qint64 minValue() const override { return m_spec.min; }
    qint64 maxValue() const override { return m_spec.max; }
    qint64 increment() const override { return m_spec.incr; }
    bool hasUnfinishedEntry() const override { return m_widget && m_widget->hasUnfinishedEntry(); }

    NumberStepperWidget* widget() const { return m_widget; }

private:
    NumberStepperSpec m_spec;
    QPointer<NumberStepperWidget> m_widget;
    mutable qint64 m_last_value;
};

// The empty place-holder in which the delay stepper is built.
class StepperHostWidget : public QWidget, public StepperHost {
    Q_OBJECT
public:
    explicit StepperHostWidget(QWidget* parent = nullptr);

    std::unique_ptr<NumberStepper> makeNumberStepper(const NumberStepperSpec& params) override;
};
