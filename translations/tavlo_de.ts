<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de_DE">
<context>
    <name>QObject</name>
    <message>
        <source>Tavlo Studio</source>
        <translation>Tavlo Studio</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>Invite token</source>
        <translation>Einladungstoken</translation>
    </message>
    <message>
        <source>Paste the token you were sent. It lets this app get updates and read test lines. It is kept in your %1. Leave empty to remove it.</source>
        <translation>Fügen Sie das Token ein, das Sie erhalten haben. Damit erhält diese App Aktualisierungen und kann Testzeilen lesen. Es wird in Ihrem %1 aufbewahrt. Lassen Sie das Feld leer, um es zu entfernen.</translation>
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
        <source>No keyring is available to keep it. Tavlo Studio keeps the invite token in a keyring of the desktop (the Secret Service). Install GNOME Keyring (the gnome-keyring package) or KWallet, log in again, and try once more.</source>
        <translation>Es ist kein Schlüsselbund verfügbar, der es aufbewahren kann. Tavlo Studio bewahrt das Einladungstoken im Schlüsselbund der Arbeitsumgebung auf (dem Secret Service). Installieren Sie GNOME Keyring (das Paket gnome-keyring) oder KWallet, melden Sie sich neu an und versuchen Sie es noch einmal.</translation>
    </message>
    <message>
        <source>The keyring did not let the old token be removed:</source>
        <translation>Der Schlüsselbund ließ das alte Token nicht entfernen:</translation>
    </message>
    <message>
        <source>The keyring kept the old token (it may be locked).</source>
        <translation>Der Schlüsselbund hat das alte Token behalten (vielleicht ist er gesperrt).</translation>
    </message>
    <message>
        <source>The keyring refused to keep it:</source>
        <translation>Der Schlüsselbund hat es nicht angenommen:</translation>
    </message>
    <message>
        <source>The keyring did not keep it: it is locked, or its question to unlock it was dismissed or could not be shown.</source>
        <translation>Der Schlüsselbund hat es nicht aufbewahrt: Er ist gesperrt, oder seine Frage zum Entsperren wurde abgelehnt oder konnte nicht angezeigt werden.</translation>
    </message>
    <message>
        <source>Update %1 is ready.</source>
        <translation>Aktualisierung %1 ist bereit.</translation>
    </message>
    <message>
        <source>Up to date</source>
        <translation>Auf dem neuesten Stand</translation>
    </message>
    <message>
        <source>You have the newest version of Studio (%1).</source>
        <translation>Sie haben die neueste Version von Studio (%1).</translation>
    </message>
    <message>
        <source>No update</source>
        <translation>Keine Aktualisierung</translation>
    </message>
    <message>
        <source>Could not check for updates</source>
        <translation>Nach Aktualisierungen konnte nicht gesucht werden</translation>
    </message>
    <message>
        <source>Keychain</source>
        <translation>Schlüsselbund</translation>
    </message>
    <message>
        <source>keyring</source>
        <translation>Schlüsselbund</translation>
    </message>
    <message>
        <source>Type the host as you would give it to ssh.</source>
        <translation>Geben Sie den Host so an, wie Sie ihn ssh geben würden.</translation>
    </message>
    <message>
        <source>A host cannot begin with “-”.</source>
        <translation>Ein Host darf nicht mit „-“ beginnen.</translation>
    </message>
    <message>
        <source>A host has no spaces or control characters.</source>
        <translation>Ein Host enthält keine Leer- oder Steuerzeichen.</translation>
    </message>
    <message>
        <source>The folder %1 could not be made.</source>
        <translation>Der Ordner %1 konnte nicht angelegt werden.</translation>
    </message>
    <message>
        <source>buildmac, me@10.1.2.3</source>
        <translation>buildmac, ich@10.1.2.3</translation>
    </message>
    <message>
        <source>Host:</source>
        <translation>Host:</translation>
    </message>
    <message>
        <source>Command on the host:</source>
        <translation>Befehl auf dem Host:</translation>
    </message>
    <message>
        <source>Connect to Host</source>
        <translation>Mit Host verbinden</translation>
    </message>
    <message>
        <source>The studio runs on the host, reached with your own ssh: its configuration, keys and agent. Give the host as you would give it to ssh.</source>
        <translation>Das Studio läuft auf dem Host, erreicht mit Ihrem eigenen ssh: seiner Konfiguration, Ihren Schlüsseln und Ihrem Agenten. Geben Sie den Host so an, wie Sie ihn ssh geben würden.</translation>
    </message>
    <message>
        <source>Connect</source>
        <translation>Verbinden</translation>
    </message>
    <message>
        <source>A temporary folder could not be made.</source>
        <translation>Ein temporärer Ordner konnte nicht angelegt werden.</translation>
    </message>
    <message>
        <source>Connecting to %1</source>
        <translation>Verbindung mit %1</translation>
    </message>
    <message>
        <source>%1 does not answer</source>
        <translation>%1 antwortet nicht</translation>
    </message>
    <message>
        <source>%1 cannot be reached from this network</source>
        <translation>%1 ist aus diesem Netzwerk nicht erreichbar</translation>
    </message>
    <message>
        <source>connection refused</source>
        <translation>Verbindung abgelehnt</translation>
    </message>
    <message>
        <source>%1 closed the connection</source>
        <translation>%1 hat die Verbindung geschlossen</translation>
    </message>
    <message>
        <source>%1 refused your SSH keys</source>
        <translation>%1 hat Ihre SSH-Schlüssel abgelehnt</translation>
    </message>
    <message>
        <source>the host program was not found on %1</source>
        <translation>das Host-Programm wurde auf %1 nicht gefunden</translation>
    </message>
    <message>
        <source>ssh could not connect</source>
        <translation>ssh konnte keine Verbindung herstellen</translation>
    </message>
    <message>
        <source>The update hub did not accept your invite token.</source>
        <translation>Der Update-Server hat Ihr Einladungstoken nicht angenommen.</translation>
    </message>
    <message>
        <source>Update %1 failed to start on this computer and is not used.</source>
        <translation>Update %1 ließ sich auf diesem Computer nicht starten und wird nicht verwendet.</translation>
    </message>
    <message>
        <source>Update %1 did not pass its integrity check and was not installed.</source>
        <translation>Update %1 hat die Integritätsprüfung nicht bestanden und wurde nicht installiert.</translation>
    </message>
    <message>
        <source>Update %1 needs Tavlo Studio %2 or later.</source>
        <translation>Update %1 benötigt Tavlo Studio %2 oder neuer.</translation>
    </message>
    <message>
        <source>Update %1 failed to start on %2 and is not used.</source>
        <translation>Update %1 ließ sich auf %2 nicht starten und wird nicht verwendet.</translation>
    </message>
</context>
<context>
    <name>tavlo::Chrome</name>
    <message>
        <source>Studio %1</source>
        <translation>Studio %1</translation>
    </message>
    <message>
        <source>Studio&apos;s page could not be loaded: %1
Quit Tavlo Studio and open it again.</source>
        <translation>Die Seite von Studio konnte nicht geladen werden: %1
Beenden Sie Tavlo Studio und öffnen Sie es erneut.</translation>
    </message>
    <message>
        <source>The page stopped unexpectedly.</source>
        <translation>Die Seite wurde unerwartet beendet.</translation>
    </message>
    <message>
        <source>It may have run out of memory.</source>
        <translation>Möglicherweise war nicht genug Speicher frei.</translation>
    </message>
    <message>
        <source>No invite token: lines that are not a fixed phrase run as goals.</source>
        <translation>Kein Einladungstoken: Zeilen, die keine feste Formulierung sind, laufen als Ziele.</translation>
    </message>
    <message>
        <source>The keyring is locked: the invite token was not read.</source>
        <translation>Der Schlüsselbund ist gesperrt: Das Einladungstoken wurde nicht gelesen.</translation>
    </message>
    <message>
        <source>The keyring did not answer: the invite token was not read.</source>
        <translation>Der Schlüsselbund hat nicht geantwortet: Das Einladungstoken wurde nicht gelesen.</translation>
    </message>
    <message>
        <source>Studio %1 on %2</source>
        <translation>Studio %1 auf %2</translation>
    </message>
    <message>
        <source>Studio on %1</source>
        <translation>Studio auf %1</translation>
    </message>
</context>
<context>
    <name>tavlo::DesktopNotifications</name>
    <message>
        <source>Tavlo Studio</source>
        <translation>Tavlo Studio</translation>
    </message>
    <message>
        <source>Show</source>
        <translation>Anzeigen</translation>
    </message>
</context>
<context>
    <name>tavlo::Downloads</name>
    <message>
        <source>Saved %1.</source>
        <translation>%1 gespeichert.</translation>
    </message>
    <message>
        <source>Could not save %1: %2</source>
        <translation>%1 konnte nicht gespeichert werden: %2</translation>
    </message>
</context>
<context>
    <name>tavlo::FindBar</name>
    <message>
        <source>Find in page</source>
        <translation>Auf der Seite suchen</translation>
    </message>
    <message>
        <source>Previous</source>
        <translation>Zurück</translation>
    </message>
    <message>
        <source>Next</source>
        <translation>Weiter</translation>
    </message>
    <message>
        <source>Done</source>
        <translation>Fertig</translation>
    </message>
    <message>
        <source>No matches</source>
        <translation>Keine Treffer</translation>
    </message>
    <message>
        <source>%1 of %2</source>
        <translation>%1 von %2</translation>
    </message>
</context>
<context>
    <name>tavlo::HostPlace</name>
    <message>
        <source>it ended with an error.</source>
        <translation>es endete mit einem Fehler.</translation>
    </message>
    <message>
        <source>it ended with an error:
%1</source>
        <translation>es endete mit einem Fehler:
%1</translation>
    </message>
    <message>
        <source>it could not be started.</source>
        <translation>es konnte nicht gestartet werden.</translation>
    </message>
    <message>
        <source>it could not be started: %1</source>
        <translation>es konnte nicht gestartet werden: %1</translation>
    </message>
    <message>
        <source>its Node.js does not run.</source>
        <translation>sein Node.js läuft nicht.</translation>
    </message>
    <message>
        <source>its Node.js is version %1.</source>
        <translation>sein Node.js hat die Version %1.</translation>
    </message>
    <message>
        <source>Install Node.js %1 or newer there (the nodejs package), then start Studio again.</source>
        <translation>Installieren Sie dort Node.js %1 oder neuer (das Paket nodejs) und starten Sie Studio dann erneut.</translation>
    </message>
    <message>
        <source>it runs tests on the iOS Simulator, which comes with Xcode. Install Xcode there from the App Store, open it once to finish setup, then start Studio again.</source>
        <translation>es führt Tests im iOS-Simulator aus, der mit Xcode kommt. Installieren Sie dort Xcode aus dem App Store, öffnen Sie es einmal, um die Einrichtung abzuschließen, und starten Sie Studio dann erneut.</translation>
    </message>
    <message>
        <source>the simulators could not be set up there in time.</source>
        <translation>die Simulatoren konnten dort nicht rechtzeitig eingerichtet werden.</translation>
    </message>
    <message>
        <source>the simulators could not be set up there:
%1</source>
        <translation>die Simulatoren konnten dort nicht eingerichtet werden:
%1</translation>
    </message>
    <message>
        <source>the folder with Studio&apos;s code and Node.js was not found next to tavlo-studio-host there. Set TAVLO_RESOURCES to that folder, or install Tavlo Studio there again.</source>
        <translation>der Ordner mit dem Code von Studio und Node.js wurde dort nicht neben tavlo-studio-host gefunden. Setzen Sie TAVLO_RESOURCES auf diesen Ordner oder installieren Sie Tavlo Studio dort erneut.</translation>
    </message>
    <message>
        <source>Studio on %1 runs its built-in version: there is no earlier one to go back to.</source>
        <translation>Studio auf %1 läuft in seiner eingebauten Version: Es gibt keine frühere, zu der es zurückgehen könnte.</translation>
    </message>
    <message>
        <source>The host program on %1 is ending and takes no more commands.</source>
        <translation>Das Host-Programm auf %1 wird gerade beendet und nimmt keine Befehle mehr an.</translation>
    </message>
</context>
<context>
    <name>tavlo::MainMenu</name>
    <message>
        <source>Tavlo Studio</source>
        <translation>Tavlo Studio</translation>
    </message>
    <message>
        <source>Invite Token…</source>
        <translation>Einladungstoken …</translation>
    </message>
    <message>
        <source>Check for Updates</source>
        <translation>Nach Aktualisierungen suchen</translation>
    </message>
    <message>
        <source>Restart to Update</source>
        <translation>Zum Aktualisieren neu starten</translation>
    </message>
    <message>
        <source>Restart Studio</source>
        <translation>Studio neu starten</translation>
    </message>
    <message>
        <source>Use Previous Version</source>
        <translation>Vorherige Version verwenden</translation>
    </message>
    <message>
        <source>Keep Awake During Tests</source>
        <translation>Während Tests wach halten</translation>
    </message>
    <message>
        <source>Notify When a Test Run Ends</source>
        <translation>Benachrichtigen, wenn ein Testlauf endet</translation>
    </message>
    <message>
        <source>Show Tests Folder</source>
        <translation>Testordner anzeigen</translation>
    </message>
    <message>
        <source>Open in Browser</source>
        <translation>Im Browser öffnen</translation>
    </message>
    <message>
        <source>Print…</source>
        <translation>Drucken …</translation>
    </message>
    <message>
        <source>Save as PDF…</source>
        <translation>Als PDF speichern …</translation>
    </message>
    <message>
        <source>Hide Tavlo Studio</source>
        <translation>Tavlo Studio ausblenden</translation>
    </message>
    <message>
        <source>Quit Tavlo Studio</source>
        <translation>Tavlo Studio beenden</translation>
    </message>
    <message>
        <source>Edit</source>
        <translation>Bearbeiten</translation>
    </message>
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
        <source>Select All</source>
        <translation>Alles auswählen</translation>
    </message>
    <message>
        <source>Find…</source>
        <translation>Suchen …</translation>
    </message>
    <message>
        <source>View</source>
        <translation>Ansicht</translation>
    </message>
    <message>
        <source>Reload Page</source>
        <translation>Seite neu laden</translation>
    </message>
    <message>
        <source>Studio Home</source>
        <translation>Studio-Startseite</translation>
    </message>
    <message>
        <source>Zoom In</source>
        <translation>Vergrößern</translation>
    </message>
    <message>
        <source>Zoom Out</source>
        <translation>Verkleinern</translation>
    </message>
    <message>
        <source>Actual Size</source>
        <translation>Originalgröße</translation>
    </message>
    <message>
        <source>Enter Full Screen</source>
        <translation>Vollbild</translation>
    </message>
    <message>
        <source>Window</source>
        <translation>Fenster</translation>
    </message>
    <message>
        <source>Minimize</source>
        <translation>Minimieren</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>Schließen</translation>
    </message>
    <message>
        <source>Help</source>
        <translation>Hilfe</translation>
    </message>
    <message>
        <source>Show Log</source>
        <translation>Protokoll anzeigen</translation>
    </message>
    <message>
        <source>Copy Diagnostics</source>
        <translation>Diagnose kopieren</translation>
    </message>
    <message>
        <source>About Tavlo Studio</source>
        <translation>Über Tavlo Studio</translation>
    </message>
    <message>
        <source>Connect to Host…</source>
        <translation>Mit Host verbinden …</translation>
    </message>
    <message>
        <source>This Computer</source>
        <translation>Dieser Computer</translation>
    </message>
    <message>
        <source>Stop Studio on Host</source>
        <translation>Studio auf dem Host beenden</translation>
    </message>
    <message>
        <source>Forget This Host</source>
        <translation>Diesen Host vergessen</translation>
    </message>
</context>
<context>
    <name>tavlo::RunPresentation</name>
    <message>
        <source>%1 of %2</source>
        <translation>%1 von %2</translation>
    </message>
    <message>
        <source>Tavlo Studio</source>
        <translation>Tavlo Studio</translation>
    </message>
    <message>
        <source>Test running</source>
        <translation>Test läuft</translation>
    </message>
    <message>
        <source>Test running: %1</source>
        <translation>Test läuft: %1</translation>
    </message>
    <message>
        <source>Test run passed</source>
        <translation>Testlauf bestanden</translation>
    </message>
    <message>
        <source>Test run failed: %1 of %2 failed</source>
        <translation>Testlauf fehlgeschlagen: %1 von %2 fehlgeschlagen</translation>
    </message>
    <message>
        <source>Test run failed: %1 failed</source>
        <translation>Testlauf fehlgeschlagen: %1 fehlgeschlagen</translation>
    </message>
    <message>
        <source>Test run failed</source>
        <translation>Testlauf fehlgeschlagen</translation>
    </message>
    <message>
        <source>Test run stopped</source>
        <translation>Testlauf angehalten</translation>
    </message>
    <message>
        <source>Test run ended</source>
        <translation>Testlauf beendet</translation>
    </message>
    <message>
        <source>Studio stopped during a test run</source>
        <translation>Studio wurde während eines Testlaufs beendet</translation>
    </message>
    <message>
        <source>Tavlo Studio on %1</source>
        <translation>Tavlo Studio auf %1</translation>
    </message>
    <message>
        <source>Test running when last seen</source>
        <translation>Test lief beim letzten Blick</translation>
    </message>
    <message>
        <source>Test running on %1 when last seen</source>
        <translation>Test lief auf %1 beim letzten Blick</translation>
    </message>
</context>
<context>
    <name>tavlo::Studio</name>
    <message>
        <source>Starting…</source>
        <translation>Wird gestartet …</translation>
    </message>
    <message>
        <source>Tavlo Studio cannot find its resources</source>
        <translation>Tavlo Studio findet seine Ressourcen nicht</translation>
    </message>
    <message>
        <source>The folder with Studio&apos;s code and Node was not found next to the application. Set TAVLO_RESOURCES to that folder, or install Tavlo Studio again.</source>
        <translation>Der Ordner mit dem Code von Studio und Node wurde neben der Anwendung nicht gefunden. Setzen Sie TAVLO_RESOURCES auf diesen Ordner oder installieren Sie Tavlo Studio erneut.</translation>
    </message>
    <message>
        <source>Cannot start: see the message.</source>
        <translation>Start nicht möglich: siehe Meldung.</translation>
    </message>
    <message>
        <source>Log out anyway?</source>
        <translation>Trotzdem abmelden?</translation>
    </message>
    <message>
        <source>A test is running</source>
        <translation>Ein Test läuft</translation>
    </message>
    <message>
        <source>Logging out ends the run.</source>
        <translation>Das Abmelden beendet den Lauf.</translation>
    </message>
    <message>
        <source>Log Out</source>
        <translation>Abmelden</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Abbrechen</translation>
    </message>
    <message>
        <source>A test may be running</source>
        <translation>Möglicherweise läuft ein Test</translation>
    </message>
    <message>
        <source>The studio did not say whether a test is running.</source>
        <translation>Das Studio hat nicht mitgeteilt, ob ein Test läuft.</translation>
    </message>
    <message>
        <source>Node.js is needed</source>
        <translation>Node.js wird benötigt</translation>
    </message>
    <message>
        <source>Xcode is needed</source>
        <translation>Xcode wird benötigt</translation>
    </message>
    <message>
        <source>Open App Store</source>
        <translation>App Store öffnen</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>Schließen</translation>
    </message>
    <message>
        <source>Could not set up simulators</source>
        <translation>Simulatoren konnten nicht eingerichtet werden</translation>
    </message>
    <message>
        <source>Stopping…</source>
        <translation>Wird beendet …</translation>
    </message>
    <message>
        <source>Restarting now ends the run.</source>
        <translation>Ein Neustart jetzt beendet den Lauf.</translation>
    </message>
    <message>
        <source>Restart anyway?</source>
        <translation>Trotzdem neu starten?</translation>
    </message>
    <message>
        <source>Restart</source>
        <translation>Neu starten</translation>
    </message>
    <message>
        <source>Quitting now ends the run.</source>
        <translation>Ein Beenden jetzt beendet den Lauf.</translation>
    </message>
    <message>
        <source>Quit anyway?</source>
        <translation>Trotzdem beenden?</translation>
    </message>
    <message>
        <source>Quit</source>
        <translation>Beenden</translation>
    </message>
    <message>
        <source>Updating restarts Studio and ends the run.</source>
        <translation>Die Aktualisierung startet Studio neu und beendet den Lauf.</translation>
    </message>
    <message>
        <source>Continue?</source>
        <translation>Fortfahren?</translation>
    </message>
    <message>
        <source>Applying the token restarts Studio and ends the run.</source>
        <translation>Das Übernehmen des Tokens startet Studio neu und beendet den Lauf.</translation>
    </message>
    <message>
        <source>Studio stopped.</source>
        <translation>Studio wurde beendet.</translation>
    </message>
    <message>
        <source>Studio stopped</source>
        <translation>Studio wurde beendet</translation>
    </message>
    <message>
        <source>Could not start Studio</source>
        <translation>Studio konnte nicht gestartet werden</translation>
    </message>
    <message>
        <source>Could not remove the invite token</source>
        <translation>Das Einladungstoken konnte nicht entfernt werden</translation>
    </message>
    <message>
        <source>Could not save the invite token</source>
        <translation>Das Einladungstoken konnte nicht gespeichert werden</translation>
    </message>
    <message>
        <source>No invite token</source>
        <translation>Kein Einladungstoken</translation>
    </message>
    <message>
        <source>Choose Invite Token… and paste the token you were sent. It is needed to get updates.</source>
        <translation>Wählen Sie „Einladungstoken …“ und fügen Sie das Token ein, das Sie erhalten haben. Es wird für Aktualisierungen benötigt.</translation>
    </message>
    <message>
        <source>Diagnostics copied.</source>
        <translation>Diagnose kopiert.</translation>
    </message>
    <message>
        <source>Tavlo Studio</source>
        <translation>Tavlo Studio</translation>
    </message>
    <message>
        <source>Version %1
Studio %2 %3
Qt %4, Qt WebEngine %5 (Chromium %6)</source>
        <translation>Version %1
Studio %2 %3
Qt %4, Qt WebEngine %5 (Chromium %6)</translation>
    </message>
    <message>
        <source>(built in)</source>
        <translation>(eingebaut)</translation>
    </message>
    <message>
        <source>(installed update)</source>
        <translation>(installierte Aktualisierung)</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>Connecting to %1…</source>
        <translation>Verbindung mit %1 …</translation>
    </message>
    <message>
        <source>The log on %1 could not be read: %2</source>
        <translation>Das Protokoll auf %1 konnte nicht gelesen werden: %2</translation>
    </message>
    <message>
        <source>Version %1
Studio %2 on %3 (host program %4)
Qt %5, Qt WebEngine %6 (Chromium %7)</source>
        <translation>Version %1
Studio %2 auf %3 (Host-Programm %4)
Qt %5, Qt WebEngine %6 (Chromium %7)</translation>
    </message>
    <message>
        <source>Cannot connect to “%1”</source>
        <translation>Keine Verbindung mit „%1“ möglich</translation>
    </message>
    <message>
        <source>Stopping the studio on %1 ends the run.</source>
        <translation>Wenn Sie das Studio auf %1 beenden, endet der Lauf.</translation>
    </message>
    <message>
        <source>Stop anyway?</source>
        <translation>Trotzdem beenden?</translation>
    </message>
    <message>
        <source>Stop Studio</source>
        <translation>Studio beenden</translation>
    </message>
    <message>
        <source>Starting on %1…</source>
        <translation>Start auf %1 …</translation>
    </message>
    <message>
        <source>Studio stopped on %1: %2</source>
        <translation>Studio auf %1 beendet: %2</translation>
    </message>
    <message>
        <source>Studio stopped on %1.</source>
        <translation>Studio auf %1 beendet.</translation>
    </message>
    <message>
        <source>The host “%1” is not known. Check its name, or its Host entry in ~/.ssh/config.</source>
        <translation>Der Host „%1“ ist unbekannt. Prüfen Sie seinen Namen oder seinen Host-Eintrag in ~/.ssh/config.</translation>
    </message>
    <message>
        <source>%1 cannot be reached. Check that it is on and on the network, and that its SSH server runs.</source>
        <translation>%1 ist nicht erreichbar. Prüfen Sie, ob er eingeschaltet und im Netz ist und sein SSH-Server läuft.</translation>
    </message>
    <message>
        <source>%1 did not answer within %2 seconds.</source>
        <translation>%1 hat nicht innerhalb von %2 Sekunden geantwortet.</translation>
    </message>
    <message>
        <source>%1 refused your SSH keys. Set up a key with ssh-copy-id %1, or add it to your SSH agent.</source>
        <translation>%1 hat Ihre SSH-Schlüssel abgelehnt. Richten Sie mit ssh-copy-id %1 einen Schlüssel ein oder fügen Sie ihn Ihrem SSH-Agenten hinzu.</translation>
    </message>
    <message>
        <source>The host program on %1 speaks another version. Install the same version of Tavlo Studio there as here.</source>
        <translation>Das Host-Programm auf %1 spricht eine andere Version. Installieren Sie dort dieselbe Version von Tavlo Studio wie hier.</translation>
    </message>
    <message>
        <source>%1 refused to forward the studio&apos;s port. Check AllowTcpForwarding in its SSH server&apos;s configuration.</source>
        <translation>%1 hat die Weiterleitung des Studio-Ports abgelehnt. Prüfen Sie AllowTcpForwarding in der Konfiguration seines SSH-Servers.</translation>
    </message>
    <message>
        <source>ssh was not found. Install OpenSSH&apos;s client.</source>
        <translation>ssh wurde nicht gefunden. Installieren Sie den OpenSSH-Client.</translation>
    </message>
    <message>
        <source>Could not connect to %1.</source>
        <translation>Keine Verbindung mit %1.</translation>
    </message>
    <message>
        <source>ssh said: %1</source>
        <translation>ssh meldete: %1</translation>
    </message>
    <message>
        <source>Reading the key of %1…</source>
        <translation>Schlüssel von %1 wird gelesen …</translation>
    </message>
    <message>
        <source>The key of %1 is not known yet, and could not be read: %2</source>
        <translation>Der Schlüssel von %1 ist noch unbekannt und konnte nicht gelesen werden: %2</translation>
    </message>
    <message>
        <source>Trust the key of %1?</source>
        <translation>Dem Schlüssel von %1 vertrauen?</translation>
    </message>
    <message>
        <source>Trust and Connect</source>
        <translation>Vertrauen und verbinden</translation>
    </message>
    <message>
        <source>The key could not be added: %1</source>
        <translation>Der Schlüssel konnte nicht hinzugefügt werden: %1</translation>
    </message>
    <message>
        <source>Not connected: the key of %1 was not trusted.</source>
        <translation>Nicht verbunden: Dem Schlüssel von %1 wurde nicht vertraut.</translation>
    </message>
    <message>
        <source>Could not save the invite token on %1</source>
        <translation>Das Einladungstoken konnte auf %1 nicht gespeichert werden</translation>
    </message>
    <message>
        <source>Connecting to %1 ends the run here.</source>
        <translation>Die Verbindung mit %1 beendet den Lauf hier.</translation>
    </message>
    <message>
        <source>Connect anyway?</source>
        <translation>Trotzdem verbinden?</translation>
    </message>
    <message>
        <source>Connect</source>
        <translation>Verbinden</translation>
    </message>
    <message>
        <source>The key of %1 has changed since you last connected. This can mean that someone is intercepting the connection, or that the host was set up again. Nothing was sent. Ask the host&apos;s administrator; once you know the new key is right, remove the old one with %2 and connect again.</source>
        <translation>Der Schlüssel von %1 hat sich seit der letzten Verbindung geändert. Das kann bedeuten, dass jemand die Verbindung abfängt, oder dass der Host neu eingerichtet wurde. Es wurde nichts gesendet. Fragen Sie die Verwaltung des Hosts; wenn Sie wissen, dass der neue Schlüssel stimmt, entfernen Sie den alten mit %2 und verbinden Sie sich erneut.</translation>
    </message>
    <message>
        <source>The new key&apos;s fingerprint: %1</source>
        <translation>Fingerabdruck des neuen Schlüssels: %1</translation>
    </message>
    <message>
        <source>%1 was not found on %2. ssh runs a Mac&apos;s commands with /usr/bin:/bin:/usr/sbin:/sbin on the PATH, so Homebrew&apos;s /opt/homebrew/bin and the host program&apos;s own folder are not searched. Give the host program&apos;s full path as Command on the host in Connect to Host…, such as %3.</source>
        <translation>%1 wurde auf %2 nicht gefunden. ssh führt Befehle auf einem Mac mit /usr/bin:/bin:/usr/sbin:/sbin als PATH aus; Homebrews /opt/homebrew/bin und der eigene Ordner des Host-Programms werden also nicht durchsucht. Geben Sie unter „Mit Host verbinden …“ als „Befehl auf dem Host“ den vollen Pfad des Host-Programms an, etwa %3.</translation>
    </message>
    <message>
        <source>%1 was not found on %2. ssh runs it without reading ~/.profile, so a folder added to PATH there (such as ~/bin) is not searched. Install the Tavlo Studio package there, or give the command&apos;s full path as Command on the host in Connect to Host…</source>
        <translation>%1 wurde auf %2 nicht gefunden. ssh startet ihn, ohne ~/.profile zu lesen; ein Ordner, der dort zu PATH hinzugefügt wird (etwa ~/bin), wird also nicht durchsucht. Installieren Sie dort das Paket von Tavlo Studio oder geben Sie unter „Mit Host verbinden …“ als „Befehl auf dem Host“ den vollen Pfad des Befehls an.</translation>
    </message>
    <message>
        <source>Not connected: the login was cancelled.</source>
        <translation>Nicht verbunden: Die Anmeldung wurde abgebrochen.</translation>
    </message>
    <message>
        <source>It is trusted until you quit: your SSH configuration keeps no host keys for %1.</source>
        <translation>Ihm wird bis zum Beenden vertraut: Ihre SSH-Konfiguration speichert keine Host-Schlüssel für %1.</translation>
    </message>
    <message>
        <source>Trusting it adds it to %1.</source>
        <translation>Wenn Sie ihm vertrauen, wird er zu %1 hinzugefügt.</translation>
    </message>
    <message>
        <source>Reconnecting to %1 waits for your login.</source>
        <translation>Die erneute Verbindung mit %1 wartet auf Ihre Anmeldung.</translation>
    </message>
    <message>
        <source>The studio on %1 runs with another invite token.</source>
        <translation>Das Studio auf %1 läuft mit einem anderen Einladungstoken.</translation>
    </message>
    <message>
        <source>The studio on %1 has an invite token of its own.</source>
        <translation>Das Studio auf %1 hat ein eigenes Einladungstoken.</translation>
    </message>
    <message>
        <source>The studio on %1 runs with another invite token. Giving it yours restarts it there.</source>
        <translation>Das Studio auf %1 läuft mit einem anderen Einladungstoken. Wenn Sie ihm Ihres geben, startet es dort neu.</translation>
    </message>
    <message>
        <source>A test is running: the restart ends the run.</source>
        <translation>Ein Test läuft: Der Neustart beendet den Lauf.</translation>
    </message>
    <message>
        <source>Give your invite token to %1?</source>
        <translation>Ihr Einladungstoken an %1 geben?</translation>
    </message>
    <message>
        <source>Give Token</source>
        <translation>Token geben</translation>
    </message>
    <message>
        <source>The host program on %1 ended.</source>
        <translation>Das Host-Programm auf %1 wurde beendet.</translation>
    </message>
    <message>
        <source>Give the host an invite token first: it is needed to get updates.</source>
        <translation>Geben Sie dem Host zuerst ein Einladungstoken: Es wird für Updates benötigt.</translation>
    </message>
    <message>
        <source>%1 did not accept the password. Connect again to type it once more.</source>
        <translation>%1 hat das Passwort nicht angenommen. Verbinden Sie sich erneut, um es noch einmal einzugeben.</translation>
    </message>
    <message>
        <source>The passphrase of your SSH key was not accepted. Connect again to type it once more.</source>
        <translation>Die Passphrase Ihres SSH-Schlüssels wurde nicht angenommen. Verbinden Sie sich erneut, um sie noch einmal einzugeben.</translation>
    </message>
    <message>
        <source>%1 did not accept the code. Connect again to type a new one.</source>
        <translation>%1 hat den Code nicht angenommen. Verbinden Sie sich erneut, um einen neuen einzugeben.</translation>
    </message>
    <message>
        <source>The command on %1 ended at once, with exit status %2. Check Command on the host in Connect to Host…</source>
        <translation>Der Befehl auf %1 endete sofort, mit dem Exit-Status %2. Prüfen Sie „Befehl auf dem Host“ unter „Mit Host verbinden …“.</translation>
    </message>
    <message>
        <source>Its last line of output: %1</source>
        <translation>Seine letzte Ausgabezeile: %1</translation>
    </message>
    <message>
        <source>The command on %1 sent a line too long to be a host program&apos;s. Check Command on the host in Connect to Host…</source>
        <translation>Der Befehl auf %1 schickte eine Zeile, die zu lang für die eines Host-Programms ist. Prüfen Sie „Befehl auf dem Host“ unter „Mit Host verbinden …“.</translation>
    </message>
    <message>
        <source>ssh does not know the key of %1. Check that its fingerprint is the one the host&apos;s administrator gave you:

%2

%3</source>
        <translation>ssh kennt den Schlüssel von %1 nicht. Prüfen Sie, ob sein Fingerabdruck der ist, den Ihnen die Verwaltung des Hosts genannt hat:

%2

%3</translation>
    </message>
    <message>
        <source>Tavlo Studio runs Studio with Node.js %1 or newer at %2, which does not run. Install Node.js %1 or newer (the nodejs package), then open Tavlo Studio again.</source>
        <translation>Tavlo Studio führt Studio mit Node.js %1 oder neuer unter %2 aus, das dort aber nicht läuft. Installieren Sie Node.js %1 oder neuer (das Paket nodejs) und öffnen Sie Tavlo Studio dann erneut.</translation>
    </message>
    <message>
        <source>Tavlo Studio runs Studio with Node.js %1 or newer at %2, which is version %3. Install Node.js %1 or newer (the nodejs package), then open Tavlo Studio again.</source>
        <translation>Tavlo Studio führt Studio mit Node.js %1 oder neuer unter %2 aus, dort ist aber Version %3 installiert. Installieren Sie Node.js %1 oder neuer (das Paket nodejs) und öffnen Sie Tavlo Studio dann erneut.</translation>
    </message>
    <message>
        <source>Tavlo Studio runs tests on the iOS Simulator, which comes with Xcode. Install Xcode from the App Store, open it once to finish setup, then open Tavlo Studio again.</source>
        <translation>Tavlo Studio führt Tests im iOS-Simulator aus, der mit Xcode kommt. Installieren Sie Xcode aus dem App Store, öffnen Sie es einmal, um die Einrichtung abzuschließen, und öffnen Sie Tavlo Studio dann erneut.</translation>
    </message>
    <message>
        <source>The simulator list did not answer within %1 seconds.</source>
        <translation>Die Liste der Simulatoren hat nicht innerhalb von %1 Sekunden geantwortet.</translation>
    </message>
    <message>
        <source>The simulator pool tool did not finish within %1 seconds.</source>
        <translation>Das Werkzeug für den Simulator-Pool ist nicht innerhalb von %1 Sekunden fertig geworden.</translation>
    </message>
    <message>
        <source>The simulator pool tool failed without saying why.</source>
        <translation>Das Werkzeug für den Simulator-Pool ist fehlgeschlagen, ohne einen Grund zu nennen.</translation>
    </message>
</context>
<context>
    <name>tavlo::StudioPage</name>
    <message>
        <source>The request timed out.</source>
        <translation>Die Anfrage hat zu lange gedauert.</translation>
    </message>
    <message>
        <source>Tavlo Studio</source>
        <translation>Tavlo Studio</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Abbrechen</translation>
    </message>
</context>
<context>
    <name>tavlo::StudioView</name>
    <message>
        <source>Inspect</source>
        <translation>Untersuchen</translation>
    </message>
    <message>
        <source>Tavlo Studio: Developer Tools</source>
        <translation>Tavlo Studio: Entwicklerwerkzeuge</translation>
    </message>
</context>
<context>
    <name>tavlo::StudioWindow</name>
    <message>
        <source>Tavlo Studio</source>
        <translation>Tavlo Studio</translation>
    </message>
    <message>
        <source>Starting…</source>
        <translation>Wird gestartet …</translation>
    </message>
    <message>
        <source>Reload Page</source>
        <translation>Seite neu laden</translation>
    </message>
    <message>
        <source>Restart Studio</source>
        <translation>Studio neu starten</translation>
    </message>
    <message>
        <source>Show Log</source>
        <translation>Protokoll anzeigen</translation>
    </message>
    <message>
        <source>Invite Token…</source>
        <translation>Einladungstoken …</translation>
    </message>
    <message>
        <source>Restart to Update</source>
        <translation>Zum Aktualisieren neu starten</translation>
    </message>
    <message>
        <source>Dismiss</source>
        <translation>Ausblenden</translation>
    </message>
    <message>
        <source>Copy Diagnostics</source>
        <translation>Diagnose kopieren</translation>
    </message>
    <message>
        <source>Tavlo Studio quit unexpectedly last time.</source>
        <translation>Tavlo Studio wurde beim letzten Mal unerwartet beendet.</translation>
    </message>
    <message>
        <source>It ended with %1.</source>
        <translation>Es endete mit %1.</translation>
    </message>
    <message>
        <source>Saved %1.</source>
        <translation>%1 gespeichert.</translation>
    </message>
    <message>
        <source>Could not save %1: the page could not be printed.</source>
        <translation>%1 konnte nicht gespeichert werden: Die Seite konnte nicht gedruckt werden.</translation>
    </message>
    <message>
        <source>Try Again</source>
        <translation>Erneut versuchen</translation>
    </message>
    <message>
        <source>Start Studio</source>
        <translation>Studio starten</translation>
    </message>
    <message>
        <source>Exit Full Screen</source>
        <translation>Vollbild verlassen</translation>
    </message>
    <message>
        <source>Enter Full Screen</source>
        <translation>Vollbild</translation>
    </message>
    <message>
        <source>This Computer</source>
        <translation>Dieser Computer</translation>
    </message>
    <message>
        <source>Run the studio on this computer instead</source>
        <translation>Das Studio stattdessen auf diesem Computer ausführen</translation>
    </message>
    <message>
        <source>Reconnecting to %1…</source>
        <translation>Erneute Verbindung mit %1 …</translation>
    </message>
    <message>
        <source>%1; trying again…</source>
        <translation>%1; neuer Versuch …</translation>
    </message>
    <message>
        <source>%1; the next try in %2 s.</source>
        <translation>%1; nächster Versuch in %2 s.</translation>
    </message>
    <message>
        <source>Try Now</source>
        <translation>Jetzt versuchen</translation>
    </message>
    <message>
        <source>Try to reconnect now, without waiting</source>
        <translation>Jetzt erneut verbinden, ohne zu warten</translation>
    </message>
</context>
<context>
    <name>tavlo::SystemInhibitor</name>
    <message>
        <source>A test is running in Tavlo Studio.</source>
        <translation>In Tavlo Studio läuft ein Test.</translation>
    </message>
    <message>
        <source>A test is running.</source>
        <translation>Ein Test läuft.</translation>
    </message>
</context>
<context>
    <name>tavlo::UpdateChecker</name>
    <message>
        <source>The updater did not answer within %1 seconds.</source>
        <translation>Das Aktualisierungsprogramm hat nicht innerhalb von %1 Sekunden geantwortet.</translation>
    </message>
</context>
</TS>
