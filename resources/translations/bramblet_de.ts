<?xml version="1.0" encoding="utf-8"?>
<!-- SPDX-License-Identifier: GPL-3.0-or-later -->
<!DOCTYPE TS>
<TS version="2.1" language="de_DE">
<context>
    <name>Bramblet</name>
    <message>
        <source>The autostart database of %1 is now %2</source>
        <translation>Die Autostart-Datenbank von %1 ist jetzt %2</translation>
    </message>
    <message>
        <source>The autostart policy could not be saved.</source>
        <translation>Die Autostart-Richtlinie konnte nicht gesichert werden.</translation>
    </message>
    <message>
        <source>Saving %1…</source>
        <translation>%1 wird gesichert…</translation>
    </message>
    <message>
        <source>The autostart settings of %1 could not be saved.</source>
        <translation>Die Autostart-Einstellungen von %1 konnten nicht gesichert werden.</translation>
    </message>
    <message>
        <source>%1 — %2</source>
        <translation>%1 — %2</translation>
    </message>
    <message>
        <source>A new version of Bramblet is available.</source>
        <translation>Eine neue Version von Bramblet ist verfügbar.</translation>
    </message>
    <message>
        <source>ACPI shutdown (acpishutdown)</source>
        <translation>ACPI-Herunterfahren (acpishutdown)</translation>
    </message>
    <message>
        <source>Administrator Rights</source>
        <translation>Administratorrechte</translation>
    </message>
    <message>
        <source>Allowed</source>
        <translation>Erlaubt</translation>
    </message>
    <message>
        <source>Bramblet %1 is available; you have %2.</source>
        <translation>Bramblet %1 ist verfügbar; Sie haben %2.</translation>
    </message>
    <message>
        <source>Bramblet %1 is the newest version available.</source>
        <translation>Bramblet %1 ist die neueste verfügbare Version.</translation>
    </message>
    <message>
        <source>Bramblet needs administrator rights to make this change.</source>
        <translation>Bramblet benötigt Administratorrechte, um diese Änderung vorzunehmen.</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Abbrechen</translation>
    </message>
    <message>
        <source>Check for Updates…</source>
        <translation>Nach Aktualisierungen suchen…</translation>
    </message>
    <message>
        <source>Denied</source>
        <translation>Verweigert</translation>
    </message>
    <message>
        <source>Discard</source>
        <translation>Verwerfen</translation>
    </message>
    <message>
        <source>Exit</source>
        <translation>Beenden</translation>
    </message>
    <message>
        <source>Follows the default (allowed)</source>
        <translation>Folgt der Voreinstellung (erlaubt)</translation>
    </message>
    <message>
        <source>Follows the default (denied)</source>
        <translation>Folgt der Voreinstellung (verweigert)</translation>
    </message>
    <message>
        <source>Get it here:</source>
        <translation>Hier erhältlich:</translation>
    </message>
    <message>
        <source>Install</source>
        <translation>Installieren</translation>
    </message>
    <message>
        <source>Its autostart settings were changed but not saved.</source>
        <translation>Ihre Autostart-Einstellungen wurden geändert, aber nicht gesichert.</translation>
    </message>
    <message>
        <source>Its autostart settings were changed, but the machine is no longer stopped, so they cannot be saved now.</source>
        <translation>Ihre Autostart-Einstellungen wurden geändert, aber die Maschine ist nicht mehr gestoppt; sie können daher jetzt nicht gesichert werden.</translation>
    </message>
    <message>
        <source>Left running (disabled)</source>
        <translation>Weiterlaufen lassen (disabled)</translation>
    </message>
    <message>
        <source>Looked for VBoxManage at:</source>
        <translation>VBoxManage wurde gesucht unter:</translation>
    </message>
    <message>
        <source>Never</source>
        <translation>Nie</translation>
    </message>
    <message>
        <source>No VMs to be started at boot</source>
        <translation>Keine VMs werden beim Systemstart gestartet</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>Password:</source>
        <translation>Passwort:</translation>
    </message>
    <message>
        <source>VirtualBox&apos;s files cannot be trusted</source>
        <translation>Den Dateien von VirtualBox kann nicht vertraut werden</translation>
    </message>
    <message>
        <source>Only files that are root&apos;s and writable by root alone are used:</source>
        <translation>Verwendet werden nur Dateien, die root gehören und nur von root beschrieben werden können:</translation>
    </message>
    <message>
        <source>Please install VirtualBox and try again.</source>
        <translation>Bitte installieren Sie VirtualBox und versuchen Sie es erneut.</translation>
    </message>
    <message>
        <source>Power off (poweroff)</source>
        <translation>Ausschalten (poweroff)</translation>
    </message>
    <message>
        <source>Preferences…</source>
        <translation>Einstellungen…</translation>
    </message>
    <message>
        <source>Quit Bramblet</source>
        <translation>Bramblet beenden</translation>
    </message>
    <message>
        <source>Reading machines of %1…</source>
        <translation>Maschinen von %1 werden gelesen…</translation>
    </message>
    <message>
        <source>Reading machines of %1… %2 of %3</source>
        <translation>Maschinen von %1 werden gelesen… %2 von %3</translation>
    </message>
    <message>
        <source>Reading the users' machines…</source>
        <translation>Die Maschinen der Benutzer werden gelesen…</translation>
    </message>
    <message>
        <source>The users could not be listed: %1</source>
        <translation>Die Benutzer konnten nicht aufgelistet werden: %1</translation>
    </message>
    <message>
        <source>Reading the users…</source>
        <translation>Die Benutzer werden gelesen…</translation>
    </message>
    <message>
        <source>Save</source>
        <translation>Sichern</translation>
    </message>
    <message>
        <source>Save or revert the changes to %1 first</source>
        <translation>Sichern oder verwerfen Sie zuerst die Änderungen an %1</translation>
    </message>
    <message>
        <source>Machine “%1” cannot be told apart from the other lines of VirtualBox's list, so it is neither read nor changed here.</source>
        <translation>Die Maschine „%1“ lässt sich nicht von den anderen Zeilen der Liste von VirtualBox unterscheiden; sie wird hier daher weder gelesen noch geändert.</translation>
    </message>
    <message>
        <source>%1 machines share the name “%2”, so none of them is read or changed here. Change one with: bramblet-cli set %3 UUID (their UUIDs: %4)</source>
        <translation>%1 Maschinen tragen den Namen „%2“; keine von ihnen wird hier gelesen oder geändert. Ändern Sie eine mit: bramblet-cli set %3 UUID (ihre UUIDs: %4)</translation>
    </message>
    <message>
        <source>Save state (savestate)</source>
        <translation>Zustand sichern (savestate)</translation>
    </message>
    <message>
        <source>Save the changes to %1?</source>
        <translation>Änderungen an %1 sichern?</translation>
    </message>
    <message>
        <source>Software Update</source>
        <translation>Softwareaktualisierung</translation>
    </message>
    <message>
        <source>Some steps failed; the boot service may be incomplete.</source>
        <translation>Einige Schritte sind fehlgeschlagen; der Startdienst ist möglicherweise unvollständig.</translation>
    </message>
    <message>
        <source>Startup scripts will be uninstalled.</source>
        <translation>Die Startskripte werden deinstalliert.</translation>
    </message>
    <message>
        <source>The update feed address is not a valid http, https or file address:</source>
        <translation>Die Adresse des Aktualisierungs-Feeds ist keine gültige http-, https- oder file-Adresse:</translation>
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
        <source>These VMs are set to start, but will not start at boot:</source>
        <translation>Diese VMs sollen starten, werden beim Systemstart aber nicht gestartet:</translation>
    </message>
    <message>
        <source>Uninstall</source>
        <translation>Deinstallieren</translation>
    </message>
    <message>
        <source>Uninstall the boot service?</source>
        <translation>Den Startdienst deinstallieren?</translation>
    </message>
    <message>
        <source>Install Without Their Machines…</source>
        <translation>Ohne ihre Maschinen installieren …</translation>
    </message>
    <message>
        <source>The machines of these users are not known. Going on without them installs for the other users; theirs are not listed or waited for.</source>
        <translation>Die Maschinen dieser Benutzer sind nicht bekannt. Ohne sie fortzufahren installiert für die anderen Benutzer; ihre werden weder aufgeführt noch abgewartet.</translation>
    </message>
    <message>
        <source>The users are being read; nothing was changed.</source>
        <translation>Die Benutzer werden gerade gelesen; nichts wurde geändert.</translation>
    </message>
    <message>
        <source>What VirtualBox said:</source>
        <translation>Was VirtualBox meldete:</translation>
    </message>
    <message>
        <source>Update</source>
        <translation>Aktualisierung</translation>
    </message>
    <message>
        <source>Update check failed</source>
        <translation>Suche nach Aktualisierungen fehlgeschlagen</translation>
    </message>
    <message>
        <source>User</source>
        <translation>Benutzer</translation>
    </message>
    <message>
        <source>VMs to be started at boot</source>
        <translation>VMs, die beim Systemstart gestartet werden</translation>
    </message>
    <message>
        <source>These VMs are left out and not read: their names cannot be told apart from the other lines of VirtualBox's list:</source>
        <translation>Diese VMs werden ausgelassen und nicht gelesen: Ihre Namen lassen sich nicht von den anderen Zeilen der Liste von VirtualBox unterscheiden:</translation>
    </message>
    <message>
        <source>VirtualBox cannot read these user names in its autostart configuration; the default policy applies to them:</source>
        <translation>VirtualBox kann diese Benutzernamen in seiner Autostart-Konfiguration nicht lesen; für sie gilt die Voreinstellung:</translation>
    </message>
    <message>
        <source>%1, which the boot runs as root, is writable by %2</source>
        <translation>%1, das beim Hochfahren als root läuft, ist beschreibbar für %2</translation>
    </message>
    <message>
        <source>the boot service cannot wait for its volume %1: %2</source>
        <translation>der Startdienst kann nicht auf sein Volume %1 warten: %2</translation>
    </message>
    <message>
        <source>VirtualBox could not be read for %1</source>
        <translation>VirtualBox konnte für %1 nicht gelesen werden</translation>
    </message>
    <message>
        <source>VirtualBox could not be read for every user; nothing was changed.</source>
        <translation>VirtualBox konnte nicht für alle Benutzer gelesen werden; nichts wurde geändert.</translation>
    </message>
    <message>
        <source>VirtualBox is not installed</source>
        <translation>VirtualBox ist nicht installiert</translation>
    </message>
    <message>
        <source>the boot service is installed, but its configuration file is missing</source>
        <translation>der Startdienst ist installiert, aber seine Konfigurationsdatei fehlt</translation>
    </message>
    <message>
        <source>VirtualBox refuses the installed configuration file</source>
        <translation>VirtualBox weist die installierte Konfigurationsdatei zurück</translation>
    </message>
    <message>
        <source>VirtualBox refuses the entry of user %1 in the installed configuration file: %2</source>
        <translation>VirtualBox weist den Eintrag von Benutzer %1 in der installierten Konfigurationsdatei zurück: %2</translation>
    </message>
    <message>
        <source>VirtualBox will no longer start virtual machines when this computer starts. Machines running now go on running and are stopped by their stop types when this computer shuts down.</source>
        <translation>VirtualBox startet beim Hochfahren dieses Computers keine virtuellen Maschinen mehr. Laufende Maschinen laufen weiter und werden beim Herunterfahren dieses Computers nach ihrer Stoppart beendet.</translation>
    </message>
    <message>
        <source>VirtualBox's own autostart service (vboxautostart-service) is enabled and /etc/default/virtualbox sets VBOXAUTOSTART_DB, so it may start the same machines as well.</source>
        <translation>Der eigene Autostart-Dienst von VirtualBox (vboxautostart-service) ist aktiviert und /etc/default/virtualbox setzt VBOXAUTOSTART_DB; er startet daher möglicherweise dieselben Maschinen ebenfalls.</translation>
    </message>
    <message>
        <source>You're up to date!</source>
        <translation>Sie sind auf dem neuesten Stand!</translation>
    </message>
    <message>
        <source>the boot service does not wait for its volume %1 to be mounted</source>
        <translation>der Startdienst wartet nicht, bis ihr Volume %1 eingehängt ist</translation>
    </message>
    <message>
        <source>the boot service is installed but not enabled</source>
        <translation>der Startdienst ist installiert, aber nicht aktiviert</translation>
    </message>
    <message>
        <source>the boot service is not installed</source>
        <translation>der Startdienst ist nicht installiert</translation>
    </message>
    <message>
        <source>the machine is inaccessible to VirtualBox, and VBoxAutostart then starts none of %1&apos;s machines</source>
        <translation>VirtualBox kann nicht auf die Maschine zugreifen, und VBoxAutostart startet dann keine Maschine von %1</translation>
    </message>
    <message>
        <source>the boot service leaves user %1 out, as it cannot pass the name on safely: %2</source>
        <translation>der Startdienst lässt Benutzer %1 aus, da er den Namen nicht sicher weitergeben kann: %2</translation>
    </message>
    <message>
        <source>No machine will start at boot: none of the machines set to start can be started (see why for each)</source>
        <translation>Beim Hochfahren startet keine Maschine: keine der zum Start eingestellten Maschinen kann gestartet werden (siehe jeweils den Grund)</translation>
    </message>
    <message>
        <source>No machine will start at boot: none is set to start</source>
        <translation>Beim Hochfahren startet keine Maschine: keine ist zum Start eingestellt</translation>
    </message>
    <message>
        <source>No machine will start at boot: the policy refuses users with machines set to start (%1), and the other machines set to start cannot be started (see why for each)</source>
        <translation>Beim Hochfahren startet keine Maschine: die Richtlinie weist Benutzer mit zum Start eingestellten Maschinen zurück (%1), und die übrigen zum Start eingestellten Maschinen können nicht gestartet werden (siehe jeweils den Grund)</translation>
    </message>
    <message>
        <source>%1 and %2 more</source>
        <translation>%1 und %2 weitere</translation>
    </message>
    <message>
        <source>No machine will start at boot: the policy refuses every user with machines set to start (%1)</source>
        <translation>Beim Hochfahren startet keine Maschine: die Richtlinie weist jeden Benutzer mit zum Start eingestellten Maschinen zurück (%1)</translation>
    </message>
    <message>
        <source>another machine of %1 is inaccessible to VirtualBox, and VBoxAutostart then starts none of %1&apos;s machines</source>
        <translation>VirtualBox kann auf eine andere Maschine von %1 nicht zugreifen, und VBoxAutostart startet dann keine Maschine von %1</translation>
    </message>
    <message>
        <source>the volume holding its settings file is not found</source>
        <translation>das Volume mit ihrer Einstellungsdatei wurde nicht gefunden</translation>
    </message>
    <message>
        <source>user %1 has no entry and the default policy is deny</source>
        <translation>Benutzer %1 hat keinen Eintrag, und es gilt die Voreinstellung (verweigert)</translation>
    </message>
    <message>
        <source>user %1 is allowed, but VirtualBox cannot read that name in the configuration file, so the default policy (deny) applies</source>
        <translation>Benutzer %1 ist erlaubt, aber VirtualBox kann diesen Namen in der Konfigurationsdatei nicht lesen, daher gilt die Voreinstellung (verweigert)</translation>
    </message>
    <message>
        <source>user %1 is denied by their entry</source>
        <translation>der Eintrag von Benutzer %1 verweigert den Autostart</translation>
    </message>
    <message>
        <source>Powered off</source>
        <translation>Ausgeschaltet</translation>
    </message>
    <message>
        <source>Saved</source>
        <translation>Gesichert</translation>
    </message>
    <message>
        <source>Aborted</source>
        <translation>Abgebrochen</translation>
    </message>
    <message>
        <source>Aborted (saved)</source>
        <translation>Abgebrochen (gesichert)</translation>
    </message>
    <message>
        <source>Teleported</source>
        <translation>Teleportiert</translation>
    </message>
    <message>
        <source>Running</source>
        <translation>Läuft</translation>
    </message>
    <message>
        <source>Paused</source>
        <translation>Pausiert</translation>
    </message>
    <message>
        <source>Guru Meditation</source>
        <translation>Guru Meditation</translation>
    </message>
    <message>
        <source>Starting</source>
        <translation>Startet</translation>
    </message>
    <message>
        <source>Stopping</source>
        <translation>Wird angehalten</translation>
    </message>
    <message>
        <source>Saving state</source>
        <translation>Zustand wird gesichert</translation>
    </message>
    <message>
        <source>Restoring state</source>
        <translation>Zustand wird wiederhergestellt</translation>
    </message>
    <message>
        <source>Teleporting</source>
        <translation>Wird teleportiert</translation>
    </message>
    <message>
        <source>Taking a live snapshot</source>
        <translation>Live-Schnappschuss wird erstellt</translation>
    </message>
    <message>
        <source>Setting up</source>
        <translation>Wird eingerichtet</translation>
    </message>
    <message>
        <source>The autostart policy refuses %1: this machine will not start at boot. Allow %1 above, or allow by default.</source>
        <translation>Die Autostart-Richtlinie verweigert %1: Diese Maschine startet beim Hochfahren nicht. Erlauben Sie %1 oben, oder erlauben Sie es als Voreinstellung.</translation>
    </message>
    <message>
        <source>Its start delay is %1 s; the field goes up to %2 s. Saving keeps %1 s unless you change the field.</source>
        <translation>Ihre Startverzögerung beträgt %1 s; das Feld reicht bis %2 s. Beim Sichern bleibt es bei %1 s, solange Sie das Feld nicht ändern.</translation>
    </message>
    <message>
        <source>Discard the saved state, or start and shut down the machine, to change these</source>
        <translation>Verwerfen Sie den gesicherten Zustand, oder starten und beenden Sie die Maschine, um dies zu ändern</translation>
    </message>
    <message>
        <source>Stop the machine to change these</source>
        <translation>Halten Sie die Maschine an, um dies zu ändern</translation>
    </message>
    <message>
        <source>Not installed</source>
        <translation>Nicht installiert</translation>
    </message>
    <message>
        <source>Installed</source>
        <translation>Installiert</translation>
    </message>
    <message>
        <source>Installed, out of date</source>
        <translation>Installiert, nicht aktuell</translation>
    </message>
    <message>
        <source>Not reported by VirtualBox</source>
        <translation>Von VirtualBox nicht gemeldet</translation>
    </message>
    <message>
        <source>Machine</source>
        <translation>Maschine</translation>
    </message>
    <message>
        <source>At boot</source>
        <translation>Systemstart</translation>
    </message>
    <message>
        <source>State</source>
        <translation>Zustand</translation>
    </message>
    <message>
        <source>Starts at boot</source>
        <translation>Startet beim Systemstart</translation>
    </message>
    <message>
        <source>%1 has no virtual machines.</source>
        <translation>%1 hat keine virtuellen Maschinen.</translation>
    </message>
    <message>
        <source>Bramblet %1</source>
        <translation>Bramblet %1</translation>
    </message>
    <message>
        <source>Makes VirtualBox machines start when this computer starts.</source>
        <translation>Startet VirtualBox-Maschinen, wenn dieser Computer startet.</translation>
    </message>
    <message>
        <source>Licence: %1 (GNU General Public License, version 3 or later). This is free software: you may change it and pass it on. There is NO WARRANTY, to the extent permitted by law.</source>
        <translation>Lizenz: %1 (GNU General Public License, Version 3 oder später). Dies ist freie Software: Sie dürfen sie ändern und weitergeben. Es gibt KEINE GEWÄHRLEISTUNG, soweit gesetzlich zulässig.</translation>
    </message>
    <message>
        <source>Bramblet Help</source>
        <translation>Bramblet-Hilfe</translation>
    </message>
    <message>
        <source>The help text is missing from this build.</source>
        <translation>Der Hilfetext fehlt in diesem Build.</translation>
    </message>
    <message>
        <source>About Bramblet</source>
        <translation>Über Bramblet</translation>
    </message>
    <message>
        <source>&amp;Help</source>
        <translation>&amp;Hilfe</translation>
    </message>
</context>
<context>
    <name>BrambletWindow</name>
    <message>
        <source>How long VirtualBox's autostart service waits at boot before it starts this user's VMs. Not ticked: it does not wait.</source>
        <translation>Wie lange der Autostart-Dienst von VirtualBox beim Systemstart wartet, bevor er die VMs dieses Benutzers startet. Nicht angekreuzt: Er wartet nicht.</translation>
    </message>
    <message>
        <source>Wait before starting this user's VMs:</source>
        <translation>Vor dem Start der VMs dieses Benutzers warten:</translation>
    </message>
    <message>
        <source>seconds</source>
        <translation>Sekunden</translation>
    </message>
    <message>
        <source>Refresh</source>
        <translation>Aktualisieren</translation>
    </message>
    <message>
        <source>Read the users and their machines again</source>
        <translation>Die Benutzer und ihre Maschinen neu lesen</translation>
    </message>
    <message>
        <source>Allow autostart by default</source>
        <translation>Autostart standardmäßig erlauben</translation>
    </message>
    <message>
        <source>At host shutdown:</source>
        <translation>Beim Herunterfahren des Hosts:</translation>
    </message>
    <message>
        <source>Autostart for this user:</source>
        <translation>Autostart für diesen Benutzer:</translation>
    </message>
    <message>
        <source>Bramblet</source>
        <translation>Bramblet</translation>
    </message>
    <message>
        <source>How VirtualBox's autostart service stops this machine when the host shuts down</source>
        <translation>Wie der Autostart-Dienst von VirtualBox diese Maschine beim Herunterfahren des Hosts anhält</translation>
    </message>
    <message>
        <source>Install</source>
        <translation>Installieren</translation>
    </message>
    <message>
        <source>Name:</source>
        <translation>Name:</translation>
    </message>
    <message>
        <source>Revert</source>
        <translation>Zurücksetzen</translation>
    </message>
    <message>
        <source>Save</source>
        <translation>Sichern</translation>
    </message>
    <message>
        <source>Search</source>
        <translation>Suchen</translation>
    </message>
    <message>
        <source>Select a virtual machine to see its autostart settings.</source>
        <translation>Wählen Sie eine virtuelle Maschine, um ihre Autostart-Einstellungen zu sehen.</translation>
    </message>
    <message>
        <source>Settings file:</source>
        <translation>Einstellungsdatei:</translation>
    </message>
    <message>
        <source>Start VMs now</source>
        <translation>VMs jetzt starten</translation>
    </message>
    <message>
        <source>Start at boot</source>
        <translation>Beim Systemstart starten</translation>
    </message>
    <message>
        <source>Start delay (seconds)</source>
        <translation>Startverzögerung (Sekunden)</translation>
    </message>
    <message>
        <source>State:</source>
        <translation>Zustand:</translation>
    </message>
    <message>
        <source>UUID:</source>
        <translation>UUID:</translation>
    </message>
    <message>
        <source>Uninstall</source>
        <translation>Deinstallieren</translation>
    </message>
    <message>
        <source>User</source>
        <translation>Benutzer</translation>
    </message>
    <message>
        <source>Virtual machine</source>
        <translation>Virtuelle Maschine</translation>
    </message>
</context>
<context>
    <name>UpdatePreferences</name>
    <message>
        <source>Bramblet version:</source>
        <translation>Bramblet-Version:</translation>
    </message>
    <message>
        <source>Check Now</source>
        <translation>Jetzt suchen</translation>
    </message>
    <message>
        <source>Last check:</source>
        <translation>Letzte Suche:</translation>
    </message>
    <message>
        <source>Updater:</source>
        <translation>Aktualisierung:</translation>
    </message>
</context>
</TS>
