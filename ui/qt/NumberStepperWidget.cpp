// SPDX-License-Identifier: GPL-3.0-or-later

#include "ui/qt/NumberStepperWidget.h"

#include <QSignalBlocker>

#include <QHBoxLayout>
#include <QLineEdit>
#include <climits>
#include <cmath>

namespace {

int toInt(qint64 value) {
    // Clamps to int before narrowing: 5,000,000,000 becomes INT_MAX instead of wrapping around.
    return static_cast<int>(qBound(qint64(INT_MIN), value, qint64(INT_MAX)));
}

// Whole numbers only: an optional minus sign and digits.
bool isNumberText(const QString& text, bool allowNegative) {
    if (text.isEmpty())
        return false;
    for (int i = 0; i < text.size(); ++i) {
        if (text[i].isDigit())
            continue;
        // A minus sign is allowed only as the first character, and only when negatives are
        // allowed, so "1-2" and "--1" are rejected.
        if (i == 0 && allowNegative && text[i] == u'-')
            continue;
        return false;
    }
    return true;
}

} // namespace

NumberStepperWidget::NumberStepperWidget(const NumberStepperSpec& params, QWidget* parent)
    : QSpinBox(parent) {
    // A max below min is raised to min, so the range is never inverted; the step is at least 1.
    setRange(toInt(params.min), toInt(qMax(params.min, params.max)));
    setSingleStep(toInt(qMax<qint64>(1, params.incr)));
    setWrapping(false);
    setAccelerated(false);
    setCorrectionMode(QAbstractSpinBox::CorrectToNearestValue);
    setAlignment(Qt::AlignRight);
    setValue(normalised(params.defaultValue));
    // With continuous off, typing changes the value only when editing finishes, not on every
    // keystroke.
    setKeyboardTracking(params.continuous);
    if (params.size != NumberStepperSpec::Size::Regular) {
        QFont small = font();
        // Small is 85% of the current point size; any other size that is not regular is 75%.
        const double scale = params.size == NumberStepperSpec::Size::Small ? 0.85 : 0.75;
        small.setPointSizeF(small.pointSizeF() * scale);
        setFont(small);
    }
}

int NumberStepperWidget::normalised(qint64 value) const {
    const qint64 low = minimum();
    const qint64 high = maximum();
    const qint64 step = singleStep();
    qint64 v = qBound(low, value, high);
    // Snaps to the step grid counted from the minimum. With min 0 and step 5, 13 gives 2.6 steps,
    // rounded to 3, so 15.
    const qint64 steps = std::llround(static_cast<double>(v - low) / static_cast<double>(step));
    v = low + steps * step;
    // Rounding up may pass the maximum: with max 13, step 5 and value 13, three steps give 15, so
    // one step back gives 10.
    if (v > high)
        v -= step;
    return static_cast<int>(v);
}

QValidator::State NumberStepperWidget::validate(QString& input, int&) const {
    const QString text = input.trimmed();
    // An empty field, or a lone "-" while negatives are allowed, may still become a number.
    if (text.isEmpty() || (text == QStringLiteral("-") && minimum() < 0))
        return QValidator::Intermediate;
    if (!isNumberText(text, minimum() < 0))
        return QValidator::Invalid;
    bool ok = false;
    const qint64 number = text.toLongLong(&ok);
    // Acceptable only when the number parses and is already in range and on the grid; an
    // overflowing number (ok false) stays Intermediate.
    if (ok && number == normalised(number))
        return QValidator::Acceptable;
    // Out of range or off the step grid: fine while typing, fixed up at the end.
    return QValidator::Intermediate;
}

void NumberStepperWidget::fixup(QString& input) const {
    const QString text = input.trimmed();
    bool ok = false;
    qint64 number = text.toLongLong(&ok);
    // More digits than fit: a leading "-" means the minimum, anything else the maximum.
    if (!ok) // too many digits for a number: past the bound on its side
        number = text.startsWith(u'-') ? minimum() : maximum();
    // Text that is not a whole number, say "12a", falls back to the current value; the result is
    // always put on the grid.
    if (!isNumberText(text, minimum() < 0))
        number = value();
    input = QString::number(normalised(number));
}

QtNumberStepper::QtNumberStepper(const NumberStepperSpec& params, NumberStepperWidget* widget)
    : m_spec(params), m_widget(widget), m_last_value(widget ? widget->value() : params.min) {
    // The stored spec takes the same raised max as the widget's range.
    m_spec.max = qMax(params.min, params.max);
    if (widget && params.edited)
        QObject::connect(widget, &QSpinBox::valueChanged, widget,
                         [edited = params.edited](int) { edited(); });
}

QtNumberStepper::~QtNumberStepper() {
    // Deletes the widget if it is still alive. If its parent already deleted it, the QPointer is
    // null and the delete does nothing.
    delete m_widget.data();
}

qint64 QtNumberStepper::value() const {
    // Each read refreshes the cached value from the widget while it exists.
    if (m_widget)
        m_last_value = m_widget->value();
    return m_last_value;
}

void QtNumberStepper::setValue(qint64 value) {
    // The value is recorded even without a widget, so value() returns it later.
    m_last_value = clamped(value);
    if (m_widget) {
        // The owner's own change is no edit of the administrator's.
        const QSignalBlocker quiet(m_widget.data());
        m_widget->setValue(toInt(m_last_value));
    }
}

void QtNumberStepper::setEnabled(bool enabled) {
    if (m_widget)
        m_widget->setEnabled(enabled);
}

StepperHostWidget::StepperHostWidget(QWidget* parent) : QWidget(parent) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

std::unique_ptr<NumberStepper>
StepperHostWidget::makeNumberStepper(const NumberStepperSpec& params) {
    auto* widget = new NumberStepperWidget(params, this);
    // The minimum width is the width of "0000" in the widget's font plus 40.
    widget->setMinimumWidth(widget->fontMetrics().horizontalAdvance(QStringLiteral("0000")) + 40);
    layout()->addWidget(widget);
    widget->show();
    // The host parents the widget, and the returned stepper deletes it early if the stepper goes
    // first.
    return std::make_unique<QtNumberStepper>(params, widget);
}
