// SPDX-License-Identifier: GPL-3.0-or-later

#include "Machine.h"

#include <QDateTime>
#include <QFileInfo>

// Converts a Machine to and from the JSON object the registry keeps for it, derives values from
// its fields, and checks and stamps state words. toJson always writes the core settings, but
// writes the guest-simulation fields only when they hold something other than their unset value.
// fromJson reads each scalar key back with the struct's own default when the key is missing, so a
// machine saved without those optional keys loads back unchanged. folder is the absolute directory
// of settingsFile with the file name dropped; the printed snapshot and log folders are built on
// it.
QString Machine::folder() const {
    return QFileInfo(settingsFile).absolutePath();
}

QString Machine::listedName() const {
    // The stored name is kept but never shown for an inaccessible machine; listings print this
    // placeholder instead.
    return accessible ? name : QStringLiteral("<inaccessible>");
}

bool Machine::isLocked() const {
    // Only these two words count, so saved, aborted and poweroff machines all report false.
    return state == QLatin1String("running") || state == QLatin1String("paused");
}

QJsonObject Machine::toJson() const {
    // processId is stored under "vmProcess" and accessible is stored inverted as "inaccessible",
    // so fromJson must read those same keys. autostartDelay is widened to qint64 so that every
    // quint32 value, up to 4294967295, is stored exactly.
    QJsonObject object{
        {QStringLiteral("name"), name},
        {QStringLiteral("uuid"), uuid},
        {QStringLiteral("settingsFile"), settingsFile},
        {QStringLiteral("osType"), osType},
        {QStringLiteral("memoryMB"), memoryMB},
        {QStringLiteral("state"), state},
        {QStringLiteral("stateChangeTime"), stateChangeTime},
        {QStringLiteral("autostartEnabled"), autostartEnabled},
        {QStringLiteral("autostartDelay"), static_cast<qint64>(autostartDelay)},
        {QStringLiteral("autostopType"), autostopType},
        {QStringLiteral("defaultFrontend"), defaultFrontend},
        {QStringLiteral("description"), description},
        {QStringLiteral("inaccessible"), !accessible},
        {QStringLiteral("vmProcess"), processId},
        {QStringLiteral("guestAcpi"), guestAcpi},
        {QStringLiteral("acpiShutdownSeconds"), acpiShutdownSeconds},
    };
    // What only a world that uses guests sets is written only then.
    if (acpiShutdownSet)
        object.insert(QStringLiteral("acpiShutdownSet"), true);
    // 0 means not pressed since the start, so the key is left out and fromJson reads it back as 0.
    if (acpiPressedAt > 0)
        object.insert(QStringLiteral("acpiPressedAt"), acpiPressedAt);
    // 0 is written, because it means the additions report at once; only -1 (no additions) is left
    // out.
    if (additionsSeconds >= 0)
        object.insert(QStringLiteral("additionsSeconds"), additionsSeconds);
    if (port > 0)
        object.insert(QStringLiteral("port"), QJsonObject{{QStringLiteral("host"), portHost},
                                                          {QStringLiteral("port"), port},
                                                          {QStringLiteral("after"), portSeconds}});
    if (!guestProperties.isEmpty())
        object.insert(QStringLiteral("guestProperties"), GuestProps::toJson(guestProperties));
    return object;
}

Machine Machine::fromJson(const QJsonObject& object) {
    Machine m;
    m.name = object.value(QStringLiteral("name")).toString();
    m.uuid = object.value(QStringLiteral("uuid")).toString();
    m.settingsFile = object.value(QStringLiteral("settingsFile")).toString();
    m.osType = object.value(QStringLiteral("osType")).toString(m.osType);
    m.memoryMB = object.value(QStringLiteral("memoryMB")).toInt(m.memoryMB);
    m.state = object.value(QStringLiteral("state")).toString(m.state);
    m.stateChangeTime = object.value(QStringLiteral("stateChangeTime")).toString();
    m.autostartEnabled = object.value(QStringLiteral("autostartEnabled")).toBool();
    m.autostartDelay =
        static_cast<quint32>(object.value(QStringLiteral("autostartDelay")).toInteger());
    m.autostopType = object.value(QStringLiteral("autostopType")).toString(m.autostopType);
    m.defaultFrontend = object.value(QStringLiteral("defaultFrontend")).toString();
    m.description = object.value(QStringLiteral("description")).toString();
    // A missing "inaccessible" key reads as false, so a machine is accessible by default.
    m.accessible = !object.value(QStringLiteral("inaccessible")).toBool();
    m.processId = object.value(QStringLiteral("vmProcess")).toInteger();
    m.guestAcpi = object.value(QStringLiteral("guestAcpi")).toBool(m.guestAcpi);
    m.acpiShutdownSeconds =
        object.value(QStringLiteral("acpiShutdownSeconds")).toInt(m.acpiShutdownSeconds);
    m.acpiShutdownSet = object.value(QStringLiteral("acpiShutdownSet")).toBool();
    m.acpiPressedAt = object.value(QStringLiteral("acpiPressedAt")).toInteger();
    m.additionsSeconds = object.value(QStringLiteral("additionsSeconds")).toInt(-1);
    // A missing "port" object reads as an empty one, giving an empty host, port 0 and delay 0,
    // that is, no listener.
    const QJsonObject port = object.value(QStringLiteral("port")).toObject();
    m.portHost = port.value(QStringLiteral("host")).toString();
    m.port = port.value(QStringLiteral("port")).toInt();
    m.portSeconds = port.value(QStringLiteral("after")).toInt();
    m.guestProperties =
        GuestProps::fromJson(object.value(QStringLiteral("guestProperties")).toArray());
    return m;
}

bool isKnownState(const QString& state) {
    static const QStringList states{QStringLiteral("poweroff"), QStringLiteral("running"),
                                    QStringLiteral("saved"), QStringLiteral("aborted"),
                                    QStringLiteral("paused")};
    return states.contains(state);
}

QString stateTimestampNow() {
    // VirtualBox prints UTC with nanoseconds, e.g. 2017-12-10T01:18:02.000000000.
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // Qt's zzz gives only three millisecond digits, so six zeros pad it to nine: 01:18:02.345
    // becomes 01:18:02.345000000.
    return now.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")) + QStringLiteral("000000");
}
