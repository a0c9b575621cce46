<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de_DE">
<context>
    <name>Bramblet</name>
    <message>
        <source>VirtualBox is not installed</source>
        <translation>VirtualBox ist nicht installiert</translation>
    </message>
    <message>
        <source>Please install VirtualBox and try again.</source>
        <translation>Bitte installieren Sie VirtualBox und versuchen Sie es erneut.</translation>
    </message>
    <message>
        <source>Exit</source>
        <translation>Beenden</translation>
    </message>
    <message>
        <source>Update</source>
        <translation>Aktualisierung</translation>
    </message>
    <message>
        <source>Never</source>
        <translation>Nie</translation>
    </message>
    <message>
        <source>Preferences…</source>
        <translation>Einstellungen…</translation>
    </message>
    <message>
        <source>Check for Updates…</source>
        <translation>Nach Aktualisierungen suchen…</translation>
    </message>
    <message>
        <source>Quit Bramblet</source>
        <translation>Bramblet beenden</translation>
    </message>
    <message>
        <source>Software Update</source>
        <translation>Softwareaktualisierung</translation>
    </message>
    <message>
        <source>A new version of Bramblet is available.</source>
        <translation>Eine neue Version von Bramblet ist verfügbar.</translation>
    </message>
    <message>
        <source>Bramblet %1 is available; you have %2.</source>
        <translation>Bramblet %1 ist verfügbar; Sie haben %2.</translation>
    </message>
    <message>
        <source>Get it here:</source>
        <translation>Hier erhältlich:</translation>
    </message>
    <message>
        <source>You're up to date!</source>
        <translation>Sie sind auf dem neuesten Stand!</translation>
    </message>
    <message>
        <source>Bramblet %1 is the newest version available.</source>
        <translation>Bramblet %1 ist die neueste verfügbare Version.</translation>
    </message>
    <message>
        <source>Update check failed</source>
        <translation>Suche nach Aktualisierungen fehlgeschlagen</translation>
    </message>
    <message>
        <source>The update feed could not be loaded:</source>
        <translation>Der Aktualisierungs-Feed konnte nicht geladen werden:</translation>
    </message>
    <message>
        <source>The update feed is not valid:</source>
        <translation>Der Aktualisierungs-Feed ist ungültig:</translation>
    </message>
    <message>
        <source>The update feed is too large to be a feed.</source>
        <translation>Der Aktualisierungs-Feed ist zu groß.</translation>
    </message>
    <message>
        <source>The update feed address is not a valid http, https or file address:</source>
        <translation>Die Adresse des Aktualisierungs-Feeds ist keine gültige http-, https- oder file-Adresse:</translation>
    </message>
    <message>
        <source>Install</source>
        <translation>Installieren</translation>
    </message>
    <message>
        <source>Uninstall</source>
        <translation>Deinstallieren</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Abbrechen</translation>
    </message>
    <message>
        <source>VMs to be started at boot</source>
        <translation>VMs, die beim Systemstart gestartet werden</translation>
    </message>
    <message>
        <source>No VMs to be started at boot</source>
        <translation>Keine VMs werden beim Systemstart gestartet</translation>
    </message>
    <message>
        <source>Startup scripts will be uninstalled.</source>
        <translation>Die Startskripte werden deinstalliert.</translation>
    </message>
</context>
</TS>
