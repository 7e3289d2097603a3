<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de_DE">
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
    <name>ClientContext</name>
    <message>
        <source>You are not a member of any user group. Please contact your administrator.</source>
        <translation>Sie sind in keiner Benutzergruppe Mitglied. Bitte wenden Sie sich an Ihren Administrator.</translation>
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
        <translation>AddOns</translation>
    </message>
    <message>
        <source>Manage AddOns</source>
        <translation>AddOns verwalten</translation>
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
    <name>MediaTree</name>
    <message>
        <source>Media</source>
        <translation>Medien</translation>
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
</context>
<context>
    <name>TemplateCentral</name>
    <message>
        <source>New Template</source>
        <translation>Neue Vorlage</translation>
    </message>
</context>
<context>
    <name>PlaylistCentral</name>
    <message>
        <source>New Playlist</source>
        <translation>Neue Playlist</translation>
    </message>
</context>
<context>
    <name>PlatformCentral</name>
    <message>
        <source>New Platform</source>
        <translation>Neue Plattform</translation>
    </message>
</context>
<context>
    <name>DeviceTable</name>
    <message>
        <source>Synchronize</source>
        <translation>Synchronisieren</translation>
    </message>
</context>
<context>
    <name>LogCentral</name>
    <message>
        <source>Refresh</source>
        <translation>Aktualisieren</translation>
    </message>
</context>
<context>
    <name>LogTable</name>
    <message>
        <source>Time</source>
        <translation>Zeit</translation>
    </message>
    <message>
        <source>Device</source>
        <translation>Gerät</translation>
    </message>
    <message>
        <source>Message</source>
        <translation>Meldung</translation>
    </message>
</context>
<context>
    <name>WebAddOnDialog</name>
    <message>
        <source>Manage AddOns</source>
        <translation>AddOns verwalten</translation>
    </message>
</context>
</TS>
