<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de_DE">
<context>
    <name>ApkDialog</name>
    <message>
        <source>Load Apk...</source>
        <translation>Apk laden...</translation>
    </message>
    <message>
        <source>Delete Apk...</source>
        <translation>Apk löschen...</translation>
    </message>
    <message>
        <source>Delete playlists on device during update:</source>
        <translation>Playlists auf dem Gerät beim Update löschen:</translation>
    </message>
    <message>
        <source>Yes</source>
        <translation>Ja</translation>
    </message>
    <message>
        <source>No</source>
        <translation>Nein</translation>
    </message>
    <message>
        <source>Apk file (*.apk)</source>
        <translation>Apk-Datei (*.apk)</translation>
    </message>
    <message>
        <source>Delete item</source>
        <translation>Element löschen</translation>
    </message>
    <message>
        <source>Do you really want to delete this apk file?</source>
        <translation>Wollen Sie diese Apk-Datei wirklich löschen?</translation>
    </message>
    <message>
        <source>Choose option </source>
        <translation>Wählen Sie die Option </translation>
    </message>
    <message>
        <source>Delete playlists during update</source>
        <translation>Playlists beim Update löschen</translation>
    </message>
    <message>
        <source>Error</source>
        <translation>Fehler</translation>
    </message>
    <message>
        <source>Apk file</source>
        <translation>Apk-Datei</translation>
    </message>
</context>
<context>
    <name>CheckinHandler</name>
    <message>
        <source>Error</source>
        <translation>Fehler</translation>
    </message>
    <message>
        <source>Too many colons in server name</source>
        <translation>Zu viele Doppelpunkte im Servernamen</translation>
    </message>
    <message>
        <source>Failed to connect to the entered server. Please make sure you entered the correct server name or check your internet connection and try again.</source>
        <translation>Die Verbindung zum angegebenen Server ist fehlgeschlagen. Bitte prüfen Sie den Servernamen oder Ihre Internetverbindung und versuchen Sie es erneut.</translation>
    </message>
    <message>
        <source>The service's data directory is in use by another program started with the same configuration file: VelkarisTQ, vkbserver, vkbadmin or vkbseed. Close that program first. Where it is a vkbserver, or a VelkarisTQ signed in with the server LOCAL, you can instead connect to it by its server address.</source>
        <translation>Das Datenverzeichnis des Dienstes wird von einem anderen Programm mit derselben Konfigurationsdatei verwendet: VelkarisTQ, vkbserver, vkbadmin oder vkbseed. Beenden Sie zuerst dieses Programm. Ist es ein vkbserver oder ein VelkarisTQ, der mit dem Server LOCAL angemeldet ist, können Sie sich stattdessen über seine Serveradresse verbinden.</translation>
    </message>
    <message>
        <source>The CA certificates cannot be loaded from %1.
Set SSL_CAFILE in the configuration file to a readable file with the certificate of the CA that signed the server's certificate.</source>
        <translation>Die Zertifikate der Zertifizierungsstellen können nicht aus %1 geladen werden.
Tragen Sie in der Konfigurationsdatei unter SSL_CAFILE eine lesbare Datei mit dem Zertifikat der Zertifizierungsstelle ein, die das Zertifikat des Servers signiert hat.</translation>
    </message>
    <message>
        <source>The server %1 refused the connection: no server listens there.
Check the server name and port, and that the server runs.</source>
        <translation>Der Server %1 hat die Verbindung abgelehnt: Dort wartet kein Server auf Verbindungen.
Prüfen Sie Servernamen und Port und ob der Server läuft.</translation>
    </message>
    <message>
        <source>The server %1 did not answer.
Check the server name and port, that the server runs, and your network connection.</source>
        <translation>Der Server %1 hat nicht geantwortet.
Prüfen Sie Servernamen und Port, ob der Server läuft, und Ihre Netzwerkverbindung.</translation>
    </message>
    <message>
        <source>The server name %1 is not known.
Check the server name and your network connection.</source>
        <translation>Der Servername %1 ist nicht bekannt.
Prüfen Sie den Servernamen und Ihre Netzwerkverbindung.</translation>
    </message>
    <message>
        <source>The server did not answer within %1.
Check that the server runs and is not overloaded, and your network connection.</source>
        <translation>Der Server hat nicht innerhalb von %1 geantwortet.
Prüfen Sie, ob der Server läuft und nicht überlastet ist, und Ihre Netzwerkverbindung.</translation>
    </message>
    <message>
        <source>The server's certificate is not trusted: %1.
Set SSL_CAFILE in the configuration file to the certificate of the CA that signed it, and enter the server by a name or address that the certificate names.</source>
        <translation>Dem Zertifikat des Servers wird nicht vertraut: %1.
Tragen Sie in der Konfigurationsdatei unter SSL_CAFILE das Zertifikat der Zertifizierungsstelle ein, die es signiert hat, und geben Sie den Server mit einem Namen oder einer Adresse an, die das Zertifikat nennt.</translation>
    </message>
</context>
<context>
    <name>ClientContext</name>
    <message>
        <source>You are not a member of any user group. Please contact your administrator.</source>
        <translation>Sie sind in keiner Benutzergruppe Mitglied. Bitte wenden Sie sich an Ihren Administrator.</translation>
    </message>
</context>
<context>
    <name>DateTimeDialog</name>
    <message>
        <source>Date Time Dialog</source>
        <translation>Datum und Uhrzeit</translation>
    </message>
    <message>
        <source>Simulate the playlist playback regarding to the following point in time:</source>
        <translation>Wiedergabe der Playlist für folgenden Zeitpunkt simulieren:</translation>
    </message>
    <message>
        <source>Play</source>
        <translation>Abspielen</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Abbrechen</translation>
    </message>
</context>
<context>
    <name>DeviceActionHandler</name>
    <message>
        <source>Delete device</source>
        <translation>Gerät löschen</translation>
    </message>
    <message>
        <source>Do you really want to delete this device?</source>
        <translation>Wollen Sie dieses Gerät wirklich löschen?</translation>
    </message>
</context>
<context>
    <name>DeviceBrowse</name>
    <message>
        <source>Cancel</source>
        <translation>Abbrechen</translation>
    </message>
    <message>
        <source>Ok</source>
        <translation>Ok</translation>
    </message>
    <message>
        <source>Select at least one device to publish on:</source>
        <translation>Wählen Sie mindestens ein Gerät zum Veröffentlichen:</translation>
    </message>
    <message>
        <source>No device selected!</source>
        <translation>Kein Gerät ausgewählt!</translation>
    </message>
    <message>
        <source>Error</source>
        <translation>Fehler</translation>
    </message>
    <message>
        <source>Key</source>
        <translation>Schlüssel</translation>
    </message>
</context>
<context>
    <name>DeviceDelegate</name>
    <message>
        <source>Complete</source>
        <translation>Fertig</translation>
    </message>
    <message>
        <source>Downloading</source>
        <translation>Wird geladen</translation>
    </message>
</context>
<context>
    <name>devicesteps</name>
    <message>
        <source>Error</source>
        <translation>Fehler</translation>
    </message>
</context>
<context>
    <name>DeviceSynchronizer</name>
    <message>
        <source>Server is not available</source>
        <translation>Der Server ist nicht erreichbar</translation>
    </message>
    <message>
        <source>Server is available again</source>
        <translation>Der Server ist wieder erreichbar</translation>
    </message>
</context>
<context>
    <name>DeviceTable</name>
    <message>
        <source>Connection to server was lost, please try again.</source>
        <translation>Die Verbindung zum Server wurde unterbrochen, bitte versuchen Sie es erneut.</translation>
    </message>
    <message>
        <source>Detach Playlist</source>
        <translation>Playlist entfernen</translation>
    </message>
    <message>
        <source>Detach Platform</source>
        <translation>Plattform entfernen</translation>
    </message>
    <message>
        <source>Do you really want to detach the Playlist on selected devices?</source>
        <translation>Wollen Sie die Playlist von den ausgewählten Geräten wirklich entfernen?</translation>
    </message>
    <message>
        <source>Do you really want to detach the Platform on selected devices?</source>
        <translation>Wollen Sie die Plattform von den ausgewählten Geräten wirklich entfernen?</translation>
    </message>
    <message>
        <source>Warning</source>
        <translation>Warnung</translation>
    </message>
    <message>
        <source>Please select just one device</source>
        <translation>Bitte wählen Sie genau ein Gerät aus</translation>
    </message>
    <message>
        <source>Error</source>
        <translation>Fehler</translation>
    </message>
    <message>
        <source>Power On Off is currently being edited by a different user.</source>
        <translation>Ein/Aus wird gerade von einem anderen Benutzer bearbeitet.</translation>
    </message>
    <message>
        <source>Ok</source>
        <translation>Ok</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Abbrechen</translation>
    </message>
    <message>
        <source>No Group selected</source>
        <translation>Keine Gruppe ausgewählt</translation>
    </message>
    <message>
        <source>Detach playlist</source>
        <translation>Playlist entfernen</translation>
    </message>
    <message>
        <source>Detach platform</source>
        <translation>Plattform entfernen</translation>
    </message>
    <message>
        <source>Power On/Off...</source>
        <translation>Ein/Aus...</translation>
    </message>
    <message>
        <source>Rename device...</source>
        <translation>Gerät umbenennen...</translation>
    </message>
    <message>
        <source>Set GroupOwnerID</source>
        <translation>Gruppenbesitzer festlegen</translation>
    </message>
    <message>
        <source>Update Apk</source>
        <translation>Apk aktualisieren</translation>
    </message>
    <message>
        <source>Creation time</source>
        <translation>Erstellungszeit</translation>
    </message>
    <message>
        <source>Publish Time</source>
        <translation>Veröffentlichungszeit</translation>
    </message>
    <message>
        <source>Last update on device</source>
        <translation>Letzte Aktualisierung auf dem Gerät</translation>
    </message>
    <message>
        <source>Published on device</source>
        <translation>Auf dem Gerät veröffentlicht</translation>
    </message>
    <message>
        <source>Key</source>
        <translation>Schlüssel</translation>
    </message>
    <message>
        <source>Width</source>
        <translation>Breite</translation>
    </message>
    <message>
        <source>Height</source>
        <translation>Höhe</translation>
    </message>
    <message>
        <source>RAM Size</source>
        <translation>RAM-Größe</translation>
    </message>
    <message>
        <source>Status</source>
        <translation>Status</translation>
    </message>
    <message>
        <source>Playlist</source>
        <translation>Playlist</translation>
    </message>
    <message>
        <source>Platform</source>
        <translation>Plattform</translation>
    </message>
    <message>
        <source>Details</source>
        <translation>Details</translation>
    </message>
    <message>
        <source>Delete</source>
        <translation>Löschen</translation>
    </message>
    <message>
        <source>App Version</source>
        <translation>App-Version</translation>
    </message>
    <message>
        <source>Apk file</source>
        <translation>Apk-Datei</translation>
    </message>
    <message>
        <source>System Schema Version</source>
        <translation>Systemschema-Version</translation>
    </message>
    <message>
        <source>Object Schema Version</source>
        <translation>Objektschema-Version</translation>
    </message>
    <message>
        <source>User Schema Version</source>
        <translation>Benutzerschema-Version</translation>
    </message>
</context>
<context>
    <name>ErrorText</name>
    <message>
        <source>Error</source>
        <translation>Fehler</translation>
    </message>
</context>
<context>
    <name>EventDialog</name>
    <message>
        <source>Time validity</source>
        <translation>Zeitliche Gültigkeit</translation>
    </message>
    <message>
        <source>Start date &gt; end date</source>
        <translation>Startdatum &gt; Enddatum</translation>
    </message>
    <message>
        <source>Start time &gt; end time</source>
        <translation>Startzeit &gt; Endzeit</translation>
    </message>
    <message>
        <source>Week day</source>
        <translation>Wochentag</translation>
    </message>
    <message>
        <source>At least one week day should be checked</source>
        <translation>Mindestens ein Wochentag muss ausgewählt sein</translation>
    </message>
    <message>
        <source>Start Date</source>
        <translation>Startdatum</translation>
    </message>
    <message>
        <source>End Date</source>
        <translation>Enddatum</translation>
    </message>
    <message>
        <source>Now</source>
        <translation>Jetzt</translation>
    </message>
    <message>
        <source>Max</source>
        <translation>Max</translation>
    </message>
    <message>
        <source>Start Time</source>
        <translation>Startzeit</translation>
    </message>
    <message>
        <source>End Time</source>
        <translation>Endzeit</translation>
    </message>
    <message>
        <source>Day</source>
        <translation>Tag</translation>
    </message>
    <message>
        <source>Week</source>
        <translation>Woche</translation>
    </message>
    <message>
        <source>Repeat Every</source>
        <translation>Wiederholen alle</translation>
    </message>
    <message>
        <source>Repeat Type</source>
        <translation>Wiederholungsart</translation>
    </message>
    <message>
        <source>Week days</source>
        <translation>Wochentage</translation>
    </message>
    <message>
        <source>Monday</source>
        <translation>Montag</translation>
    </message>
    <message>
        <source>Tuesday</source>
        <translation>Dienstag</translation>
    </message>
    <message>
        <source>Wednesday</source>
        <translation>Mittwoch</translation>
    </message>
    <message>
        <source>Thursday</source>
        <translation>Donnerstag</translation>
    </message>
    <message>
        <source>Friday</source>
        <translation>Freitag</translation>
    </message>
    <message>
        <source>Saturday</source>
        <translation>Samstag</translation>
    </message>
    <message>
        <source>Sunday</source>
        <translation>Sonntag</translation>
    </message>
    <message>
        <source>Ok</source>
        <translation>Ok</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Abbrechen</translation>
    </message>
    <message>
        <source>Month</source>
        <translation>Monat</translation>
    </message>
    <message>
        <source>Year</source>
        <translation>Jahr</translation>
    </message>
</context>
<context>
    <name>EventTable</name>
    <message>
        <source>Day</source>
        <translation>Tag</translation>
    </message>
    <message>
        <source>Week</source>
        <translation>Woche</translation>
    </message>
    <message>
        <source>Month</source>
        <translation>Monat</translation>
    </message>
    <message>
        <source>Year</source>
        <translation>Jahr</translation>
    </message>
    <message>
        <source>Mon.</source>
        <translation>Mo.</translation>
    </message>
    <message>
        <source>Tue.</source>
        <translation>Di.</translation>
    </message>
    <message>
        <source>Wed.</source>
        <translation>Mi.</translation>
    </message>
    <message>
        <source>Thu.</source>
        <translation>Do.</translation>
    </message>
    <message>
        <source>Fri.</source>
        <translation>Fr.</translation>
    </message>
    <message>
        <source>Sat.</source>
        <translation>Sa.</translation>
    </message>
    <message>
        <source>Sun.</source>
        <translation>So.</translation>
    </message>
    <message>
        <source>Start Date</source>
        <translation>Startdatum</translation>
    </message>
    <message>
        <source>End Date</source>
        <translation>Enddatum</translation>
    </message>
    <message>
        <source>Start Time</source>
        <translation>Startzeit</translation>
    </message>
    <message>
        <source>End Time</source>
        <translation>Endzeit</translation>
    </message>
    <message>
        <source>Repeat Type</source>
        <translation>Wiederholungsart</translation>
    </message>
    <message>
        <source>Repeat Frequency</source>
        <translation>Wiederholungsintervall</translation>
    </message>
    <message>
        <source>Week Days</source>
        <translation>Wochentage</translation>
    </message>
</context>
<context>
    <name>FormatChooserDialog</name>
    <message>
        <source>Width:</source>
        <translation>Breite:</translation>
    </message>
    <message>
        <source>Height:</source>
        <translation>Höhe:</translation>
    </message>
    <message>
        <source>Choose Format</source>
        <translation>Format wählen</translation>
    </message>
    <message>
        <source>Portrait</source>
        <translation>Hochformat</translation>
    </message>
    <message>
        <source>Landscape</source>
        <translation>Querformat</translation>
    </message>
    <message>
        <source>Custom</source>
        <translation>Benutzerdefiniert</translation>
    </message>
    <message>
        <source>Resolution</source>
        <translation>Auflösung</translation>
    </message>
    <message>
        <source>Ok</source>
        <translation>Ok</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Abbrechen</translation>
    </message>
    <message>
        <source>Format</source>
        <translation>Format</translation>
    </message>
    <message>
        <source>Please choose a format</source>
        <translation>Bitte wählen Sie ein Format</translation>
    </message>
    <message>
        <source>Unknown format </source>
        <translation>Unbekanntes Format </translation>
    </message>
</context>
<context>
    <name>GroupDialog</name>
    <message>
        <source>Ok</source>
        <translation>Ok</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Abbrechen</translation>
    </message>
    <message>
        <source>Group Tree</source>
        <translation>Gruppenbaum</translation>
    </message>
</context>
<context>
    <name>IActionHandler</name>
    <message>
        <source>New</source>
        <translation>Neu</translation>
    </message>
    <message>
        <source>Delete</source>
        <translation>Löschen</translation>
    </message>
    <message>
        <source>Attach</source>
        <translation>Zuordnen</translation>
    </message>
    <message>
        <source>Detach</source>
        <translation>Lösen</translation>
    </message>
</context>
<context>
    <name>IGroupTree</name>
    <message>
        <source>User Groups</source>
        <translation>Benutzergruppen</translation>
    </message>
</context>
<context>
    <name>ImagePreviewer</name>
    <message>
        <source>Close</source>
        <translation>Schließen</translation>
    </message>
</context>
<context>
    <name>LogCentral</name>
    <message>
        <source>Date is not valid: </source>
        <translation>Datum ist ungültig: </translation>
    </message>
    <message>
        <source>Reset filter</source>
        <translation>Filter zurücksetzen</translation>
    </message>
    <message>
        <source>Load</source>
        <translation>Laden</translation>
    </message>
    <message>
        <source>Newer</source>
        <translation>Neuer</translation>
    </message>
    <message>
        <source>Older</source>
        <translation>Älter</translation>
    </message>
    <message>
        <source>Loading log entries...</source>
        <translation>Protokolleinträge werden geladen...</translation>
    </message>
</context>
<context>
    <name>LogTable</name>
    <message>
        <source>Creation time</source>
        <translation>Erstellungszeit</translation>
    </message>
    <message>
        <source>Device key</source>
        <translation>Geräteschlüssel</translation>
    </message>
    <message>
        <source>Device name</source>
        <translation>Gerätename</translation>
    </message>
</context>
<context>
    <name>LoginDialog</name>
    <message>
        <source>Login</source>
        <translation>Anmeldung</translation>
    </message>
    <message>
        <source>Username:</source>
        <translation>Benutzername:</translation>
    </message>
    <message>
        <source>Password:</source>
        <translation>Passwort:</translation>
    </message>
    <message>
        <source>Server:</source>
        <translation>Server:</translation>
    </message>
    <message>
        <source>Ok</source>
        <translation>Ok</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Abbrechen</translation>
    </message>
</context>
<context>
    <name>MRichTextEdit</name>
    <message>
        <source>Undo</source>
        <translation>Rückgängig</translation>
    </message>
    <message>
        <source>Redo</source>
        <translation>Wiederholen</translation>
    </message>
    <message>
        <source>Cut</source>
        <translation>Ausschneiden</translation>
    </message>
    <message>
        <source>Copy</source>
        <translation>Kopieren</translation>
    </message>
    <message>
        <source>Paste</source>
        <translation>Einfügen</translation>
    </message>
    <message>
        <source>FG Color</source>
        <translation>Vordergrundfarbe</translation>
    </message>
    <message>
        <source>Text Color</source>
        <translation>Textfarbe</translation>
    </message>
    <message>
        <source>BG Color</source>
        <translation>Hintergrundfarbe</translation>
    </message>
    <message>
        <source>Text Background Color</source>
        <translation>Text-Hintergrundfarbe</translation>
    </message>
    <message>
        <source>Transparent BG</source>
        <translation>Transparenter Hintergrund</translation>
    </message>
    <message>
        <source>Pick Color</source>
        <translation>Farbe wählen</translation>
    </message>
    <message>
        <source>Remove character formatting</source>
        <translation>Zeichenformatierung entfernen</translation>
    </message>
    <message>
        <source>Remove all formatting</source>
        <translation>Alle Formatierungen entfernen</translation>
    </message>
    <message>
        <source>Edit document source</source>
        <translation>Dokumentquelle bearbeiten</translation>
    </message>
    <message>
        <source>Clear all content</source>
        <translation>Gesamten Inhalt löschen</translation>
    </message>
    <message>
        <source>Create a link</source>
        <translation>Link erstellen</translation>
    </message>
    <message>
        <source>Link URL:</source>
        <translation>Link-URL:</translation>
    </message>
    <message>
        <source>ColorDialog</source>
        <translation>Farbauswahl</translation>
    </message>
    <message>
        <source>Select an image</source>
        <translation>Bild auswählen</translation>
    </message>
    <message>
        <source>JPEG (*.jpg);; GIF (*.gif);; PNG (*.png);; BMP (*.bmp);; All (*)</source>
        <translation>JPEG (*.jpg);; GIF (*.gif);; PNG (*.png);; BMP (*.bmp);; Alle (*)</translation>
    </message>
    <message>
        <source>Document source</source>
        <translation>Dokumentquelle</translation>
    </message>
</context>
<context>
    <name>Main</name>
    <message>
        <source>Config file</source>
        <translation>Konfigurationsdatei</translation>
    </message>
    <message>
        <source>File doesn't exist: </source>
        <translation>Datei existiert nicht: </translation>
    </message>
    <message>
        <source>Error</source>
        <translation>Fehler</translation>
    </message>
    <message>
        <source>The service "%1" holds no signage data. Prepare it with vkbseed (vkbseed CONFIGFILE) and start the client again.</source>
        <translation>Der Dienst "%1" enthält keine Signage-Daten. Richten Sie ihn mit vkbseed ein (vkbseed KONFIGURATIONSDATEI) und starten Sie den Client erneut.</translation>
    </message>
</context>
<context>
    <name>MainWindow</name>
    <message>
        <source>File</source>
        <translation>Datei</translation>
    </message>
    <message>
        <source>Exit</source>
        <translation>Beenden</translation>
    </message>
    <message>
        <source>Language</source>
        <translation>Sprache</translation>
    </message>
    <message>
        <source>English</source>
        <translation>Englisch</translation>
    </message>
    <message>
        <source>German</source>
        <translation>Deutsch</translation>
    </message>
    <message>
        <source>AddOns</source>
        <translation>Erweiterungen</translation>
    </message>
    <message>
        <source>Manage AddOns</source>
        <translation>Erweiterungen verwalten</translation>
    </message>
    <message>
        <source>Media</source>
        <translation>Medien</translation>
    </message>
    <message>
        <source>Templates</source>
        <translation>Vorlagen</translation>
    </message>
    <message>
        <source>Playlists</source>
        <translation>Playlisten</translation>
    </message>
    <message>
        <source>Platforms</source>
        <translation>Plattformen</translation>
    </message>
    <message>
        <source>Devices</source>
        <translation>Geräte</translation>
    </message>
    <message>
        <source>Protocol</source>
        <translation>Protokoll</translation>
    </message>
    <message>
        <source>Error</source>
        <translation>Fehler</translation>
    </message>
    <message>
        <source>Language settings were updated. Changes will be applied after restarting the software.</source>
        <translation>Die Spracheinstellungen wurden geändert. Die Änderungen werden nach einem Neustart der Software wirksam.</translation>
    </message>
</context>
<context>
    <name>MediaActionHandler</name>
    <message>
        <source>Saving media files...</source>
        <translation>Mediendateien werden gespeichert...</translation>
    </message>
    <message>
        <source>Error</source>
        <translation>Fehler</translation>
    </message>
    <message>
        <source>Connection to server was lost, please try again.</source>
        <translation>Die Verbindung zum Server wurde unterbrochen, bitte versuchen Sie es erneut.</translation>
    </message>
    <message>
        <source>Delete item</source>
        <translation>Element löschen</translation>
    </message>
    <message>
        <source>Do you really want to delete this item?</source>
        <translation>Wollen Sie dieses Element wirklich löschen?</translation>
    </message>
</context>
<context>
    <name>MediaCentral</name>
    <message>
        <source>Sorting Order:</source>
        <translation>Sortierreihenfolge:</translation>
    </message>
    <message>
        <source>Ascending</source>
        <translation>Aufsteigend</translation>
    </message>
    <message>
        <source>Descending</source>
        <translation>Absteigend</translation>
    </message>
    <message>
        <source>Filter by:</source>
        <translation>Filtern nach:</translation>
    </message>
    <message>
        <source>Name</source>
        <translation>Name</translation>
    </message>
    <message>
        <source>Name:</source>
        <translation>Name:</translation>
    </message>
    <message>
        <source>Sort by:</source>
        <translation>Sortieren nach:</translation>
    </message>
</context>
<context>
    <name>MediaChooserDialog</name>
    <message>
        <source>Choose Media</source>
        <translation>Medium wählen</translation>
    </message>
    <message>
        <source>Ok</source>
        <translation>Ok</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Abbrechen</translation>
    </message>
</context>
<context>
    <name>MediaDialog</name>
    <message>
        <source>Browse...</source>
        <translation>Durchsuchen...</translation>
    </message>
    <message>
        <source>Delete</source>
        <translation>Löschen</translation>
    </message>
    <message>
        <source>Ok</source>
        <translation>Ok</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Abbrechen</translation>
    </message>
    <message>
        <source>Images (*.jpeg *.jpg *.png *.svg *.bmp *.tiff *.gif)</source>
        <translation>Bilder (*.jpeg *.jpg *.png *.svg *.bmp *.tiff *.gif)</translation>
    </message>
    <message>
        <source>Videos (*.mp4 *.avi *.mov *.flv *.ogm *.ogg *.asf *.mkv *.mka)</source>
        <translation>Videos (*.mp4 *.avi *.mov *.flv *.ogm *.ogg *.asf *.mkv *.mka)</translation>
    </message>
    <message>
        <source>Error</source>
        <translation>Fehler</translation>
    </message>
</context>
<context>
    <name>MediaDockW</name>
    <message>
        <source>Media</source>
        <translation>Medien</translation>
    </message>
    <message>
        <source>New</source>
        <translation>Neu</translation>
    </message>
    <message>
        <source>New Media</source>
        <translation>Neues Medium</translation>
    </message>
    <message>
        <source>New Folder</source>
        <translation>Neuer Ordner</translation>
    </message>
    <message>
        <source>New Video</source>
        <translation>Neues Video</translation>
    </message>
    <message>
        <source>New Image</source>
        <translation>Neues Bild</translation>
    </message>
</context>
<context>
    <name>MediaTree</name>
    <message>
        <source>Media</source>
        <translation>Medien</translation>
    </message>
    <message>
        <source>new Media...</source>
        <translation>Neues Medium...</translation>
    </message>
    <message>
        <source>new Folder...</source>
        <translation>Neuer Ordner...</translation>
    </message>
    <message>
        <source>delete Folder...</source>
        <translation>Ordner löschen...</translation>
    </message>
    <message>
        <source>Error</source>
        <translation>Fehler</translation>
    </message>
    <message>
        <source>The root media folder could not be read. Please contact support.</source>
        <translation>Der Medien-Stammordner konnte nicht gelesen werden. Bitte wenden Sie sich an den Support.</translation>
    </message>
    <message>
        <source>Video</source>
        <translation>Video</translation>
    </message>
    <message>
        <source>Image</source>
        <translation>Bild</translation>
    </message>
    <message>
        <source>Videos</source>
        <translation>Videos</translation>
    </message>
    <message>
        <source>Images</source>
        <translation>Bilder</translation>
    </message>
    <message>
        <source>New Video</source>
        <translation>Neues Video</translation>
    </message>
    <message>
        <source>New Image</source>
        <translation>Neues Bild</translation>
    </message>
    <message>
        <source>Ok</source>
        <translation>Ok</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Abbrechen</translation>
    </message>
    <message>
        <source>Folder Name:</source>
        <translation>Ordnername:</translation>
    </message>
    <message>
        <source>Delete folder</source>
        <translation>Ordner löschen</translation>
    </message>
    <message>
        <source>Do you really want to delete this folder? All medias within this folder will be also deleted</source>
        <translation>Wollen Sie diesen Ordner wirklich löschen? Alle Medien in diesem Ordner werden ebenfalls gelöscht</translation>
    </message>
</context>
<context>
    <name>PlatformActionHandler</name>
    <message>
        <source>Platform</source>
        <translation>Plattform</translation>
    </message>
    <message>
        <source>Warning</source>
        <translation>Warnung</translation>
    </message>
    <message>
        <source>Please input valid Platform Name</source>
        <translation>Bitte geben Sie einen gültigen Plattformnamen ein</translation>
    </message>
    <message>
        <source>Error</source>
        <translation>Fehler</translation>
    </message>
    <message>
        <source>Delete item</source>
        <translation>Element löschen</translation>
    </message>
    <message>
        <source>Do you really want to delete this item?</source>
        <translation>Wollen Sie dieses Element wirklich löschen?</translation>
    </message>
    <message>
        <source> - Copy</source>
        <translation> - Kopie</translation>
    </message>
    <message>
        <source>Please select one platform</source>
        <translation>Bitte wählen Sie eine Plattform</translation>
    </message>
    <message>
        <source>Empty platform</source>
        <translation>Leere Plattform</translation>
    </message>
    <message>
        <source>Empty platform </source>
        <translation>Leere Plattform </translation>
    </message>
</context>
<context>
    <name>PlatformCentral</name>
    <message>
        <source>New Platform</source>
        <translation>Neue Plattform</translation>
    </message>
    <message>
        <source>Connection to server was lost, please try again.</source>
        <translation>Die Verbindung zum Server wurde unterbrochen, bitte versuchen Sie es erneut.</translation>
    </message>
    <message>
        <source>Filter by:</source>
        <translation>Filtern nach:</translation>
    </message>
    <message>
        <source>Name:</source>
        <translation>Name:</translation>
    </message>
    <message>
        <source>Rename Platform</source>
        <translation>Plattform umbenennen</translation>
    </message>
    <message>
        <source>Add Playlist</source>
        <translation>Playlist hinzufügen</translation>
    </message>
    <message>
        <source>Remove Playlist</source>
        <translation>Playlist entfernen</translation>
    </message>
    <message>
        <source>Publish</source>
        <translation>Veröffentlichen</translation>
    </message>
    <message>
        <source>Set Schedule</source>
        <translation>Zeitplan festlegen</translation>
    </message>
    <message>
        <source>Name</source>
        <translation>Name</translation>
    </message>
    <message>
        <source>Creation time</source>
        <translation>Erstellungszeit</translation>
    </message>
    <message>
        <source>Error</source>
        <translation>Fehler</translation>
    </message>
    <message>
        <source>Notice</source>
        <translation>Hinweis</translation>
    </message>
    <message>
        <source>Playlist is already attached to the platform</source>
        <translation>Die Playlist ist der Plattform bereits zugeordnet</translation>
    </message>
    <message>
        <source>Warning</source>
        <translation>Warnung</translation>
    </message>
    <message>
        <source>Platform schedule is currently being edited by a different user.</source>
        <translation>Der Plattform-Zeitplan wird gerade von einem anderen Benutzer bearbeitet.</translation>
    </message>
    <message>
        <source>Platform does not exist on the server. Please restart the software.</source>
        <translation>Die Plattform existiert nicht auf dem Server. Bitte starten Sie die Software neu.</translation>
    </message>
    <message>
        <source>Selected playlist could not be found on server.</source>
        <translation>Die gewählte Playlist wurde auf dem Server nicht gefunden.</translation>
    </message>
</context>
<context>
    <name>PlatformTable</name>
    <message>
        <source>Rename platform...</source>
        <translation>Plattform umbenennen...</translation>
    </message>
    <message>
        <source>Warning</source>
        <translation>Warnung</translation>
    </message>
    <message>
        <source>Please select just one platform</source>
        <translation>Bitte wählen Sie nur eine Plattform</translation>
    </message>
    <message>
        <source>No platform was selected!</source>
        <translation>Es wurde keine Plattform ausgewählt!</translation>
    </message>
    <message>
        <source>Error</source>
        <translation>Fehler</translation>
    </message>
    <message>
        <source>Platform name is currently being edited by a different user.</source>
        <translation>Der Plattformname wird gerade von einem anderen Benutzer bearbeitet.</translation>
    </message>
    <message>
        <source>Platform does not exist on the server. Please restart the software.</source>
        <translation>Die Plattform existiert nicht auf dem Server. Bitte starten Sie die Software neu.</translation>
    </message>
    <message>
        <source>Ok</source>
        <translation>Ok</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Abbrechen</translation>
    </message>
</context>
<context>
    <name>PlayerDialog</name>
    <message>
        <source>Close</source>
        <translation>Schließen</translation>
    </message>
</context>
<context>
    <name>PlayerWidget</name>
    <message>
        <source>FullScreen</source>
        <translation>Vollbild</translation>
    </message>
    <message>
        <source>Metadata for file:</source>
        <translation>Metadaten der Datei:</translation>
    </message>
    <message>
        <source>Service not available</source>
        <translation>Dienst nicht verfügbar</translation>
    </message>
    <message>
        <source>The QMediaPlayer object does not have a valid service.
Please check the media service plugins are installed.</source>
        <translation>Das QMediaPlayer-Objekt hat keinen gültigen Dienst.
Bitte prüfen Sie, ob die Medien-Plugins installiert sind.</translation>
    </message>
    <message>
        <source>Default</source>
        <translation>Standard</translation>
    </message>
</context>
<context>
    <name>PlaylistActionHandler</name>
    <message>
        <source>Playlist</source>
        <translation>Playlist</translation>
    </message>
    <message>
        <source>Error</source>
        <translation>Fehler</translation>
    </message>
    <message>
        <source>Copy Playlist</source>
        <translation>Playlist kopieren</translation>
    </message>
    <message>
        <source>Name:</source>
        <translation>Name:</translation>
    </message>
    <message>
        <source>Empty playlist</source>
        <translation>Leere Playlist</translation>
    </message>
    <message>
        <source>Empty playlist </source>
        <translation>Leere Playlist </translation>
    </message>
    <message>
        <source>Missing sub items</source>
        <translation>Fehlende Unterelemente</translation>
    </message>
    <message>
        <source>Nested item doesn't contain sub items in playlist </source>
        <translation>Verschachteltes Element enthält keine Unterelemente in Playlist </translation>
    </message>
    <message>
        <source>Missing media</source>
        <translation>Fehlendes Medium</translation>
    </message>
    <message>
        <source>Media is not attached to a media item in playlist </source>
        <translation>Einem Medienelement ist kein Medium zugeordnet in Playlist </translation>
    </message>
    <message>
        <source>Delete item</source>
        <translation>Element löschen</translation>
    </message>
    <message>
        <source>Do you really want to delete this item?</source>
        <translation>Wollen Sie dieses Element wirklich löschen?</translation>
    </message>
    <message>
        <source>Warning</source>
        <translation>Warnung</translation>
    </message>
    <message>
        <source>Playlist is currently being edited by a different user.</source>
        <translation>Die Playlist wird gerade von einem anderen Benutzer bearbeitet.</translation>
    </message>
    <message>
        <source> - Copy</source>
        <translation> - Kopie</translation>
    </message>
    <message>
        <source>Please input valid Playlist Name</source>
        <translation>Bitte geben Sie einen gültigen Playlist-Namen ein</translation>
    </message>
    <message>
        <source>Please select one playlist</source>
        <translation>Bitte wählen Sie eine Playlist</translation>
    </message>
</context>
<context>
    <name>PlaylistCentral</name>
    <message>
        <source>Sorting Order:</source>
        <translation>Sortierreihenfolge:</translation>
    </message>
    <message>
        <source>Ascending</source>
        <translation>Aufsteigend</translation>
    </message>
    <message>
        <source>Descending</source>
        <translation>Absteigend</translation>
    </message>
    <message>
        <source>Filter by:</source>
        <translation>Filtern nach:</translation>
    </message>
    <message>
        <source>Name</source>
        <translation>Name</translation>
    </message>
    <message>
        <source>Width</source>
        <translation>Breite</translation>
    </message>
    <message>
        <source>Height</source>
        <translation>Höhe</translation>
    </message>
    <message>
        <source>Name:</source>
        <translation>Name:</translation>
    </message>
    <message>
        <source>Resolution:</source>
        <translation>Auflösung:</translation>
    </message>
    <message>
        <source>Sort by:</source>
        <translation>Sortieren nach:</translation>
    </message>
    <message>
        <source>new Playlist</source>
        <translation>neue Playlist</translation>
    </message>
    <message>
        <source>Publish</source>
        <translation>Veröffentlichen</translation>
    </message>
</context>
<context>
    <name>PlaylistChooserDialog</name>
    <message>
        <source>Choose Playlist</source>
        <translation>Playlist wählen</translation>
    </message>
    <message>
        <source>Ok</source>
        <translation>Ok</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Abbrechen</translation>
    </message>
    <message>
        <source>Playlist</source>
        <translation>Playlist</translation>
    </message>
    <message>
        <source>Please choose a playlist</source>
        <translation>Bitte wählen Sie eine Playlist</translation>
    </message>
</context>
<context>
    <name>PlaylistDialog</name>
    <message>
        <source>Set Schedule</source>
        <translation>Zeitplan festlegen</translation>
    </message>
    <message>
        <source>Play...</source>
        <translation>Abspielen...</translation>
    </message>
    <message>
        <source>Attached Media:</source>
        <translation>Zugeordnetes Medium:</translation>
    </message>
    <message>
        <source>None</source>
        <translation>Keine</translation>
    </message>
    <message>
        <source>Attach Media</source>
        <translation>Medium anhängen</translation>
    </message>
    <message>
        <source>Fillmode:</source>
        <translation>Füllmodus:</translation>
    </message>
    <message>
        <source>Fit</source>
        <translation>Einpassen</translation>
    </message>
    <message>
        <source>Stretch</source>
        <translation>Strecken</translation>
    </message>
    <message>
        <source>Crop</source>
        <translation>Zuschneiden</translation>
    </message>
    <message>
        <source>Begins after:</source>
        <translation>Beginnt nach:</translation>
    </message>
    <message>
        <source>Fixed Begin</source>
        <translation>Fester Beginn</translation>
    </message>
    <message>
        <source>Synchronized</source>
        <translation>Synchronisiert</translation>
    </message>
    <message>
        <source>Synchronized with item:</source>
        <translation>Synchronisiert mit Element:</translation>
    </message>
    <message>
        <source>Select Item</source>
        <translation>Element wählen</translation>
    </message>
    <message>
        <source>Duration:</source>
        <translation>Dauer:</translation>
    </message>
    <message>
        <source>Ends after:</source>
        <translation>Endet nach:</translation>
    </message>
    <message>
        <source>Fixed Duration</source>
        <translation>Feste Dauer</translation>
    </message>
    <message>
        <source>Ends with:</source>
        <translation>Endet mit:</translation>
    </message>
    <message>
        <source>Synchronized with Item: </source>
        <translation>Synchronisiert mit Element: </translation>
    </message>
    <message>
        <source>Repeat Count:</source>
        <translation>Wiederholungen:</translation>
    </message>
    <message>
        <source>Display indefinitely</source>
        <translation>Unbegrenzt anzeigen</translation>
    </message>
    <message>
        <source>Repeat indefinitely</source>
        <translation>Unbegrenzt wiederholen</translation>
    </message>
    <message>
        <source>Inactive</source>
        <translation>Inaktiv</translation>
    </message>
    <message>
        <source>Schedule Item ends after: </source>
        <translation>Zeitplanelement endet nach: </translation>
    </message>
    <message>
        <source>With Active Item: </source>
        <translation>Mit aktivem Element: </translation>
    </message>
    <message>
        <source>Website Link:</source>
        <translation>Webseiten-Link:</translation>
    </message>
    <message>
        <source>WebAddon:</source>
        <translation>WebAddon:</translation>
    </message>
    <message>
        <source>Select WebAddOn</source>
        <translation>WebAddOn wählen</translation>
    </message>
    <message>
        <source>Detach WebAddOn</source>
        <translation>WebAddOn lösen</translation>
    </message>
    <message>
        <source>Viewport Scale:</source>
        <translation>Ansichtsskalierung:</translation>
    </message>
    <message>
        <source>Website Settings:</source>
        <translation>Webseiten-Einstellungen:</translation>
    </message>
    <message>
        <source>Data:</source>
        <translation>Daten:</translation>
    </message>
    <message>
        <source>Attached Video</source>
        <translation>Zugeordnetes Video</translation>
    </message>
    <message>
        <source>Last active Child</source>
        <translation>Letztes aktives Kind</translation>
    </message>
    <message>
        <source>Last Child</source>
        <translation>Letztes Kind</translation>
    </message>
    <message>
        <source>Image </source>
        <translation>Bild </translation>
    </message>
    <message>
        <source>Video </source>
        <translation>Video </translation>
    </message>
    <message>
        <source>Parallel </source>
        <translation>Parallel </translation>
    </message>
    <message>
        <source>Sequence </source>
        <translation>Sequenz </translation>
    </message>
    <message>
        <source>Text </source>
        <translation>Text </translation>
    </message>
    <message>
        <source>Web </source>
        <translation>Web </translation>
    </message>
    <message>
        <source>Displayed indefinitely</source>
        <translation>Unbegrenzt angezeigt</translation>
    </message>
    <message>
        <source>Missing playlist name</source>
        <translation>Fehlender Playlist-Name</translation>
    </message>
    <message>
        <source>Error</source>
        <translation>Fehler</translation>
    </message>
    <message>
        <source>Connection to server was lost, please try again.</source>
        <translation>Die Verbindung zum Server wurde unterbrochen, bitte versuchen Sie es erneut.</translation>
    </message>
    <message>
        <source>Playlist was saved successfully.</source>
        <translation>Die Playlist wurde erfolgreich gespeichert.</translation>
    </message>
</context>
<context>
    <name>PlaylistList</name>
    <message>
        <source>Error</source>
        <translation>Fehler</translation>
    </message>
    <message>
        <source>Connection to server was lost, please try again.</source>
        <translation>Die Verbindung zum Server wurde unterbrochen, bitte versuchen Sie es erneut.</translation>
    </message>
    <message>
        <source>Playlist</source>
        <translation>Playlist</translation>
    </message>
    <message>
        <source>Download</source>
        <translation>Herunterladen</translation>
    </message>
    <message>
        <source>Playlist does not exist on the server. Please restart the software.</source>
        <translation>Die Playlist existiert nicht auf dem Server. Bitte starten Sie die Software neu.</translation>
    </message>
    <message>
        <source>Warning</source>
        <translation>Warnung</translation>
    </message>
    <message>
        <source>Playlist is currently being edited by a different user.</source>
        <translation>Die Playlist wird gerade von einem anderen Benutzer bearbeitet.</translation>
    </message>
    <message>
        <source>Publish...</source>
        <translation>Veröffentlichen...</translation>
    </message>
    <message>
        <source>Copy...</source>
        <translation>Kopieren...</translation>
    </message>
</context>
<context>
    <name>PlaylistScene</name>
    <message>
        <source>Attach Media</source>
        <translation>Medium anhängen</translation>
    </message>
    <message>
        <source>Detach Media</source>
        <translation>Medium entfernen</translation>
    </message>
    <message>
        <source>Delete</source>
        <translation>Löschen</translation>
    </message>
    <message>
        <source>Error</source>
        <translation>Fehler</translation>
    </message>
    <message>
        <source>File couldn't be downloaded from the server. Please try again.</source>
        <translation>Die Datei konnte nicht vom Server geladen werden. Bitte versuchen Sie es erneut.</translation>
    </message>
</context>
<context>
    <name>PlaylistTree</name>
    <message>
        <source>Sequence</source>
        <translation>Sequenz</translation>
    </message>
    <message>
        <source>Parallel</source>
        <translation>Parallel</translation>
    </message>
    <message>
        <source>Video</source>
        <translation>Video</translation>
    </message>
    <message>
        <source>Image</source>
        <translation>Bild</translation>
    </message>
    <message>
        <source>Web</source>
        <translation>Web</translation>
    </message>
    <message>
        <source>Text</source>
        <translation>Text</translation>
    </message>
    <message>
        <source>Schedule</source>
        <translation>Zeitplan</translation>
    </message>
    <message>
        <source>Content</source>
        <translation>Inhalt</translation>
    </message>
    <message>
        <source>Playlist</source>
        <translation>Playlist</translation>
    </message>
</context>
<context>
    <name>PlaylistTreeActionHandler</name>
    <message>
        <source>Info:</source>
        <translation>Info:</translation>
    </message>
    <message>
        <source>You can't add a ScheduleItem to another ScheduleItem</source>
        <translation>Ein Zeitplanelement kann keinem anderen Zeitplanelement hinzugefügt werden</translation>
    </message>
    <message>
        <source>Delete item</source>
        <translation>Element löschen</translation>
    </message>
    <message>
        <source>Do you really want to delete this item?</source>
        <translation>Wollen Sie dieses Element wirklich löschen?</translation>
    </message>
</context>
<context>
    <name>ProgressSyncTask</name>
    <message>
        <source>Cancel</source>
        <translation>Abbrechen</translation>
    </message>
    <message>
        <source>Progress</source>
        <translation>Fortschritt</translation>
    </message>
</context>
<context>
    <name>ScheduleDialog</name>
    <message>
        <source>Schedule Dialog</source>
        <translation>Zeitplan</translation>
    </message>
    <message>
        <source>New</source>
        <translation>Neu</translation>
    </message>
    <message>
        <source>Edit</source>
        <translation>Bearbeiten</translation>
    </message>
    <message>
        <source>Delete</source>
        <translation>Löschen</translation>
    </message>
    <message>
        <source>Exception</source>
        <translation>Ausnahme</translation>
    </message>
    <message>
        <source>Calculate On/Off time regarding to the following point in time:</source>
        <translation>Ein-/Ausschaltzeit für folgenden Zeitpunkt berechnen:</translation>
    </message>
    <message>
        <source>Test start end</source>
        <translation>Start und Ende prüfen</translation>
    </message>
    <message>
        <source>Save</source>
        <translation>Speichern</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Abbrechen</translation>
    </message>
    <message>
        <source>
Scheduled object is Off</source>
        <translation>
Geplantes Objekt ist aus</translation>
    </message>
    <message>
        <source> and will never get On</source>
        <translation> und wird nie eingeschaltet</translation>
    </message>
    <message>
        <source>, next power On time: </source>
        <translation>, nächste Einschaltzeit: </translation>
    </message>
    <message>
        <source>
Scheduled object is On</source>
        <translation>
Geplantes Objekt ist an</translation>
    </message>
    <message>
        <source> and will never get Off</source>
        <translation> und wird nie ausgeschaltet</translation>
    </message>
    <message>
        <source>, next power off time: </source>
        <translation>, nächste Ausschaltzeit: </translation>
    </message>
    <message>
        <source>Result</source>
        <translation>Ergebnis</translation>
    </message>
</context>
<context>
    <name>ScheduleTable</name>
    <message>
        <source>Playlist Name</source>
        <translation>Playlist-Name</translation>
    </message>
    <message>
        <source>Error</source>
        <translation>Fehler</translation>
    </message>
</context>
<context>
    <name>ScreenDialog</name>
    <message>
        <source>Screen</source>
        <translation>Bildschirm</translation>
    </message>
    <message>
        <source>Children in order of display:</source>
        <translation>Kinder in Anzeigereihenfolge:</translation>
    </message>
    <message>
        <source>Ok</source>
        <translation>Ok</translation>
    </message>
    <message>
        <source>Save</source>
        <translation>Speichern</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Abbrechen</translation>
    </message>
    <message>
        <source>Name:</source>
        <translation>Name:</translation>
    </message>
    <message>
        <source>Resolution</source>
        <translation>Auflösung</translation>
    </message>
    <message>
        <source>Scene Settings</source>
        <translation>Szeneneinstellungen</translation>
    </message>
    <message>
        <source>Show Upwards:</source>
        <translation>Nach oben anzeigen:</translation>
    </message>
    <message>
        <source>Only Parent</source>
        <translation>Nur Elternelement</translation>
    </message>
    <message>
        <source>+1 Layer</source>
        <translation>+1 Ebene</translation>
    </message>
    <message>
        <source>+2 Layers</source>
        <translation>+2 Ebenen</translation>
    </message>
    <message>
        <source>All Items</source>
        <translation>Alle Elemente</translation>
    </message>
    <message>
        <source>Show Downwards:</source>
        <translation>Nach unten anzeigen:</translation>
    </message>
    <message>
        <source>None</source>
        <translation>Keine</translation>
    </message>
    <message>
        <source>-1 Layer</source>
        <translation>-1 Ebene</translation>
    </message>
    <message>
        <source>-2 Layers</source>
        <translation>-2 Ebenen</translation>
    </message>
    <message>
        <source>Siblings selectable</source>
        <translation>Geschwister auswählbar</translation>
    </message>
    <message>
        <source>Children selectable</source>
        <translation>Kinder auswählbar</translation>
    </message>
    <message>
        <source>Don't scale view</source>
        <translation>Ansicht nicht skalieren</translation>
    </message>
    <message>
        <source>Item Properties</source>
        <translation>Elementeigenschaften</translation>
    </message>
    <message>
        <source>Item Geometry</source>
        <translation>Elementgeometrie</translation>
    </message>
    <message>
        <source>Timing Properties</source>
        <translation>Zeiteigenschaften</translation>
    </message>
    <message>
        <source>Media Properties</source>
        <translation>Medieneigenschaften</translation>
    </message>
    <message>
        <source>Web Item Properties</source>
        <translation>Eigenschaften des Webelements</translation>
    </message>
    <message>
        <source>Text Item Properties</source>
        <translation>Eigenschaften des Textelements</translation>
    </message>
    <message>
        <source>Schedule Item Properties</source>
        <translation>Eigenschaften des Zeitplanelements</translation>
    </message>
    <message>
        <source>Schedule</source>
        <translation>Zeitplan</translation>
    </message>
    <message>
        <source>PosX:</source>
        <translation>PosX:</translation>
    </message>
    <message>
        <source>PosY:</source>
        <translation>PosY:</translation>
    </message>
    <message>
        <source>Width:</source>
        <translation>Breite:</translation>
    </message>
    <message>
        <source>Height:</source>
        <translation>Höhe:</translation>
    </message>
    <message>
        <source>Single Step:</source>
        <translation>Schrittweite:</translation>
    </message>
    <message>
        <source>Lock Item Position</source>
        <translation>Elementposition sperren</translation>
    </message>
    <message>
        <source>Lock Item Format</source>
        <translation>Elementformat sperren</translation>
    </message>
    <message>
        <source>Lock Item Size</source>
        <translation>Elementgröße sperren</translation>
    </message>
    <message>
        <source>Position in Order of Display: </source>
        <translation>Position in der Anzeigereihenfolge: </translation>
    </message>
    <message>
        <source>  of  </source>
        <translation>  von  </translation>
    </message>
    <message>
        <source>Move Up</source>
        <translation>Nach oben</translation>
    </message>
    <message>
        <source>Move Down</source>
        <translation>Nach unten</translation>
    </message>
    <message>
        <source>Item Background Color: </source>
        <translation>Hintergrundfarbe des Elements: </translation>
    </message>
    <message>
        <source>BG Color</source>
        <translation>Hintergrundfarbe</translation>
    </message>
    <message>
        <source>Text Size:</source>
        <translation>Textgröße:</translation>
    </message>
    <message>
        <source>Font:</source>
        <translation>Schriftart:</translation>
    </message>
    <message>
        <source>Horizontal Alignment:</source>
        <translation>Horizontale Ausrichtung:</translation>
    </message>
    <message>
        <source>Left</source>
        <translation>Links</translation>
    </message>
    <message>
        <source>Center</source>
        <translation>Mitte</translation>
    </message>
    <message>
        <source>Right</source>
        <translation>Rechts</translation>
    </message>
    <message>
        <source>Vertical Alignment:</source>
        <translation>Vertikale Ausrichtung:</translation>
    </message>
    <message>
        <source>Top</source>
        <translation>Oben</translation>
    </message>
    <message>
        <source>Bottom</source>
        <translation>Unten</translation>
    </message>
    <message>
        <source>Single Line</source>
        <translation>Einzeilig</translation>
    </message>
    <message>
        <source>Open TextEditor</source>
        <translation>Texteditor öffnen</translation>
    </message>
    <message>
        <source>Portrait</source>
        <translation>Hochformat</translation>
    </message>
    <message>
        <source>Landscape</source>
        <translation>Querformat</translation>
    </message>
    <message>
        <source>Custom</source>
        <translation>Benutzerdefiniert</translation>
    </message>
    <message>
        <source>Quit</source>
        <translation>Beenden</translation>
    </message>
    <message>
        <source>Do you really want to quit without saving?</source>
        <translation>Wollen Sie wirklich ohne Speichern beenden?</translation>
    </message>
</context>
<context>
    <name>ScreenScene</name>
    <message>
        <source>Delete item</source>
        <translation>Element löschen</translation>
    </message>
    <message>
        <source>Do you really want to delete this item?</source>
        <translation>Wollen Sie dieses Element wirklich löschen?</translation>
    </message>
</context>
<context>
    <name>TemplateActionHandler</name>
    <message>
        <source>Template</source>
        <translation>Vorlage</translation>
    </message>
    <message>
        <source>Delete template</source>
        <translation>Vorlage löschen</translation>
    </message>
    <message>
        <source>Do you really want to delete this template?</source>
        <translation>Wollen Sie diese Vorlage wirklich löschen?</translation>
    </message>
    <message>
        <source> - Copy</source>
        <translation> - Kopie</translation>
    </message>
</context>
<context>
    <name>TemplateCentral</name>
    <message>
        <source>new Template</source>
        <translation>neue Vorlage</translation>
    </message>
    <message>
        <source>Set GroupOwnerID</source>
        <translation>Gruppenbesitzer festlegen</translation>
    </message>
    <message>
        <source>Warning</source>
        <translation>Warnung</translation>
    </message>
    <message>
        <source>Please select one Template</source>
        <translation>Bitte wählen Sie eine Vorlage</translation>
    </message>
    <message>
        <source>No Group selected</source>
        <translation>Keine Gruppe ausgewählt</translation>
    </message>
</context>
<context>
    <name>TemplateChooserDialog</name>
    <message>
        <source>Choose Template</source>
        <translation>Vorlage wählen</translation>
    </message>
    <message>
        <source>Error</source>
        <translation>Fehler</translation>
    </message>
    <message>
        <source>Ok</source>
        <translation>Ok</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Abbrechen</translation>
    </message>
    <message>
        <source>Format</source>
        <translation>Format</translation>
    </message>
    <message>
        <source>Please choose a format</source>
        <translation>Bitte wählen Sie ein Format</translation>
    </message>
</context>
<context>
    <name>TemplateDialog</name>
    <message>
        <source>Missing template name</source>
        <translation>Vorlagenname fehlt</translation>
    </message>
    <message>
        <source>Template was saved successfully.</source>
        <translation>Die Vorlage wurde gespeichert.</translation>
    </message>
    <message>
        <source>Template does not exist on the server. Please restart the software.</source>
        <translation>Die Vorlage existiert nicht auf dem Server. Bitte starten Sie die Software neu.</translation>
    </message>
</context>
<context>
    <name>TemplateList</name>
    <message>
        <source>Template</source>
        <translation>Vorlage</translation>
    </message>
    <message>
        <source>Sequence</source>
        <translation>Sequenz</translation>
    </message>
    <message>
        <source>Parallel</source>
        <translation>Parallel</translation>
    </message>
    <message>
        <source>Video</source>
        <translation>Video</translation>
    </message>
    <message>
        <source>Image</source>
        <translation>Bild</translation>
    </message>
    <message>
        <source>Schedule</source>
        <translation>Zeitplan</translation>
    </message>
    <message>
        <source>Web</source>
        <translation>Web</translation>
    </message>
    <message>
        <source>Text</source>
        <translation>Text</translation>
    </message>
    <message>
        <source>Copy...</source>
        <translation>Kopieren...</translation>
    </message>
</context>
<context>
    <name>TemplateScene</name>
    <message>
        <source>Delete</source>
        <translation>Löschen</translation>
    </message>
</context>
<context>
    <name>TextEditDialog</name>
    <message>
        <source>Text Editor</source>
        <translation>Texteditor</translation>
    </message>
    <message>
        <source>Save</source>
        <translation>Speichern</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Abbrechen</translation>
    </message>
</context>
<context>
    <name>WebAddOnActionHandler</name>
    <message>
        <source>Update WebAddon...</source>
        <translation>WebAddon aktualisieren...</translation>
    </message>
    <message>
        <source>WebAddon file (*.zip)</source>
        <translation>WebAddon-Datei (*.zip)</translation>
    </message>
    <message>
        <source>Delete item</source>
        <translation>Element löschen</translation>
    </message>
    <message>
        <source>Do you really want to delete this webaddon file?</source>
        <translation>Wollen Sie diese WebAddon-Datei wirklich löschen?</translation>
    </message>
</context>
<context>
    <name>WebAddOnDialog</name>
    <message>
        <source>Manage AddOns</source>
        <translation>Erweiterungen verwalten</translation>
    </message>
    <message>
        <source>Load WebAddon...</source>
        <translation>WebAddon laden...</translation>
    </message>
    <message>
        <source>Set GroupOwnerID</source>
        <translation>Gruppenbesitzer festlegen</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>Schließen</translation>
    </message>
    <message>
        <source>WebAddon file (*.zip)</source>
        <translation>WebAddon-Datei (*.zip)</translation>
    </message>
    <message>
        <source>Warning</source>
        <translation>Warnung</translation>
    </message>
    <message>
        <source>No WebAddOn selected</source>
        <translation>Kein WebAddOn ausgewählt</translation>
    </message>
    <message>
        <source>No Group selected</source>
        <translation>Keine Gruppe ausgewählt</translation>
    </message>
    <message>
        <source>File</source>
        <translation>Datei</translation>
    </message>
    <message>
        <source>Group Owner</source>
        <translation>Gruppenbesitzer</translation>
    </message>
</context>
<context>
    <name>WebAddOnTable</name>
    <message>
        <source>Invalid</source>
        <translation>Ungültig</translation>
    </message>
</context>
</TS>
