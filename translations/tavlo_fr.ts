<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="fr_FR">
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
        <translation>Jeton d’invitation</translation>
    </message>
    <message>
        <source>Paste the token you were sent. It lets this app get updates and read test lines. It is kept in your %1. Leave empty to remove it.</source>
        <translation>Collez le jeton que vous avez reçu. Il permet à cette app d’obtenir les mises à jour et de lire les lignes de test. Il est conservé dans votre %1. Laissez le champ vide pour le supprimer.</translation>
    </message>
    <message>
        <source>Save</source>
        <translation>Enregistrer</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Annuler</translation>
    </message>
    <message>
        <source>No keyring is available to keep it. Tavlo Studio keeps the invite token in a keyring of the desktop (the Secret Service). Install GNOME Keyring (the gnome-keyring package) or KWallet, log in again, and try once more.</source>
        <translation>Aucun trousseau de clés n’est disponible pour le conserver. Tavlo Studio conserve le jeton d’invitation dans un trousseau du bureau (le Secret Service). Installez GNOME Keyring (le paquet gnome-keyring) ou KWallet, reconnectez-vous et réessayez.</translation>
    </message>
    <message>
        <source>The keyring did not let the old token be removed:</source>
        <translation>Le trousseau n’a pas permis de supprimer l’ancien jeton :</translation>
    </message>
    <message>
        <source>The keyring kept the old token (it may be locked).</source>
        <translation>Le trousseau a gardé l’ancien jeton (il est peut-être verrouillé).</translation>
    </message>
    <message>
        <source>The keyring refused to keep it:</source>
        <translation>Le trousseau a refusé de le conserver :</translation>
    </message>
    <message>
        <source>The keyring did not keep it: it is locked, or its question to unlock it was dismissed or could not be shown.</source>
        <translation>Le trousseau ne l’a pas conservé : il est verrouillé, ou sa demande de déverrouillage a été refusée ou n’a pas pu s’afficher.</translation>
    </message>
    <message>
        <source>Update %1 is ready.</source>
        <translation>La mise à jour %1 est prête.</translation>
    </message>
    <message>
        <source>Up to date</source>
        <translation>À jour</translation>
    </message>
    <message>
        <source>You have the newest version of Studio (%1).</source>
        <translation>Vous avez la version la plus récente de Studio (%1).</translation>
    </message>
    <message>
        <source>No update</source>
        <translation>Pas de mise à jour</translation>
    </message>
    <message>
        <source>Could not check for updates</source>
        <translation>Impossible de rechercher des mises à jour</translation>
    </message>
    <message>
        <source>Keychain</source>
        <translation>trousseau</translation>
    </message>
    <message>
        <source>keyring</source>
        <translation>trousseau de clés</translation>
    </message>
    <message>
        <source>Type the host as you would give it to ssh.</source>
        <translation>Indiquez l’hôte comme vous le donneriez à ssh.</translation>
    </message>
    <message>
        <source>A host cannot begin with “-”.</source>
        <translation>Un hôte ne peut pas commencer par « - ».</translation>
    </message>
    <message>
        <source>A host has no spaces or control characters.</source>
        <translation>Un hôte ne contient ni espace ni caractère de contrôle.</translation>
    </message>
    <message>
        <source>The folder %1 could not be made.</source>
        <translation>Le dossier %1 n’a pas pu être créé.</translation>
    </message>
    <message>
        <source>buildmac, me@10.1.2.3</source>
        <translation>buildmac, moi@10.1.2.3</translation>
    </message>
    <message>
        <source>Host:</source>
        <translation>Hôte :</translation>
    </message>
    <message>
        <source>Command on the host:</source>
        <translation>Commande sur l’hôte :</translation>
    </message>
    <message>
        <source>Connect to Host</source>
        <translation>Se connecter à un hôte</translation>
    </message>
    <message>
        <source>The studio runs on the host, reached with your own ssh: its configuration, keys and agent. Give the host as you would give it to ssh.</source>
        <translation>Le studio tourne sur l’hôte, joint avec votre propre ssh : sa configuration, vos clés et votre agent. Indiquez l’hôte comme vous le donneriez à ssh.</translation>
    </message>
    <message>
        <source>Connect</source>
        <translation>Se connecter</translation>
    </message>
    <message>
        <source>A temporary folder could not be made.</source>
        <translation>Impossible de créer un dossier temporaire.</translation>
    </message>
    <message>
        <source>Connecting to %1</source>
        <translation>Connexion à %1</translation>
    </message>
    <message>
        <source>%1 does not answer</source>
        <translation>%1 ne répond pas</translation>
    </message>
    <message>
        <source>%1 cannot be reached from this network</source>
        <translation>%1 est injoignable depuis ce réseau</translation>
    </message>
    <message>
        <source>connection refused</source>
        <translation>connexion refusée</translation>
    </message>
    <message>
        <source>%1 closed the connection</source>
        <translation>%1 a fermé la connexion</translation>
    </message>
    <message>
        <source>%1 refused your SSH keys</source>
        <translation>%1 a refusé vos clés SSH</translation>
    </message>
    <message>
        <source>the host program was not found on %1</source>
        <translation>le programme hôte est introuvable sur %1</translation>
    </message>
    <message>
        <source>ssh could not connect</source>
        <translation>ssh n’a pas pu se connecter</translation>
    </message>
    <message>
        <source>The update hub did not accept your invite token.</source>
        <translation>Le serveur de mises à jour n’a pas accepté votre jeton d’invitation.</translation>
    </message>
    <message>
        <source>Update %1 failed to start on this computer and is not used.</source>
        <translation>La mise à jour %1 n’a pas pu démarrer sur cet ordinateur et n’est pas utilisée.</translation>
    </message>
    <message>
        <source>Update %1 did not pass its integrity check and was not installed.</source>
        <translation>La mise à jour %1 n’a pas passé son contrôle d’intégrité et n’a pas été installée.</translation>
    </message>
    <message>
        <source>Update %1 needs Tavlo Studio %2 or later.</source>
        <translation>La mise à jour %1 nécessite Tavlo Studio %2 ou une version ultérieure.</translation>
    </message>
    <message>
        <source>Update %1 failed to start on %2 and is not used.</source>
        <translation>La mise à jour %1 n’a pas pu démarrer sur %2 et n’est pas utilisée.</translation>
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
        <translation>La page de Studio n’a pas pu être chargée : %1
Quittez Tavlo Studio et rouvrez-le.</translation>
    </message>
    <message>
        <source>The page stopped unexpectedly.</source>
        <translation>La page s’est arrêtée de manière inattendue.</translation>
    </message>
    <message>
        <source>It may have run out of memory.</source>
        <translation>Elle a peut-être manqué de mémoire.</translation>
    </message>
    <message>
        <source>No invite token: lines that are not a fixed phrase run as goals.</source>
        <translation>Pas de jeton d’invitation : les lignes qui ne sont pas une phrase fixe s’exécutent comme objectifs.</translation>
    </message>
    <message>
        <source>The keyring is locked: the invite token was not read.</source>
        <translation>Le trousseau est verrouillé : le jeton d’invitation n’a pas été lu.</translation>
    </message>
    <message>
        <source>The keyring did not answer: the invite token was not read.</source>
        <translation>Le trousseau n’a pas répondu : le jeton d’invitation n’a pas été lu.</translation>
    </message>
    <message>
        <source>Studio %1 on %2</source>
        <translation>Studio %1 sur %2</translation>
    </message>
    <message>
        <source>Studio on %1</source>
        <translation>Studio sur %1</translation>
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
        <translation>Afficher</translation>
    </message>
</context>
<context>
    <name>tavlo::Downloads</name>
    <message>
        <source>Saved %1.</source>
        <translation>%1 enregistré.</translation>
    </message>
    <message>
        <source>Could not save %1: %2</source>
        <translation>Impossible d’enregistrer %1 : %2</translation>
    </message>
</context>
<context>
    <name>tavlo::FindBar</name>
    <message>
        <source>Find in page</source>
        <translation>Rechercher dans la page</translation>
    </message>
    <message>
        <source>Previous</source>
        <translation>Précédent</translation>
    </message>
    <message>
        <source>Next</source>
        <translation>Suivant</translation>
    </message>
    <message>
        <source>Done</source>
        <translation>Terminé</translation>
    </message>
    <message>
        <source>No matches</source>
        <translation>Aucun résultat</translation>
    </message>
    <message>
        <source>%1 of %2</source>
        <translation>%1 sur %2</translation>
    </message>
</context>
<context>
    <name>tavlo::HostPlace</name>
    <message>
        <source>it ended with an error.</source>
        <translation>il s’est terminé sur une erreur.</translation>
    </message>
    <message>
        <source>it ended with an error:
%1</source>
        <translation>il s’est terminé sur une erreur :
%1</translation>
    </message>
    <message>
        <source>it could not be started.</source>
        <translation>il n’a pas pu être démarré.</translation>
    </message>
    <message>
        <source>it could not be started: %1</source>
        <translation>il n’a pas pu être démarré : %1</translation>
    </message>
    <message>
        <source>its Node.js does not run.</source>
        <translation>son Node.js ne fonctionne pas.</translation>
    </message>
    <message>
        <source>its Node.js is version %1.</source>
        <translation>son Node.js est en version %1.</translation>
    </message>
    <message>
        <source>Install Node.js %1 or newer there (the nodejs package), then start Studio again.</source>
        <translation>Installez-y Node.js %1 ou une version plus récente (le paquet nodejs), puis redémarrez Studio.</translation>
    </message>
    <message>
        <source>it runs tests on the iOS Simulator, which comes with Xcode. Install Xcode there from the App Store, open it once to finish setup, then start Studio again.</source>
        <translation>il exécute les tests dans le simulateur iOS, fourni avec Xcode. Installez-y Xcode depuis l’App Store, ouvrez-le une fois pour terminer la configuration, puis redémarrez Studio.</translation>
    </message>
    <message>
        <source>the simulators could not be set up there in time.</source>
        <translation>les simulateurs n’ont pas pu y être configurés à temps.</translation>
    </message>
    <message>
        <source>the simulators could not be set up there:
%1</source>
        <translation>les simulateurs n’ont pas pu y être configurés :
%1</translation>
    </message>
    <message>
        <source>the folder with Studio&apos;s code and Node.js was not found next to tavlo-studio-host there. Set TAVLO_RESOURCES to that folder, or install Tavlo Studio there again.</source>
        <translation>le dossier contenant le code de Studio et Node.js est introuvable à côté de tavlo-studio-host. Définissez-y TAVLO_RESOURCES sur ce dossier, ou réinstallez-y Tavlo Studio.</translation>
    </message>
    <message>
        <source>Studio on %1 runs its built-in version: there is no earlier one to go back to.</source>
        <translation>Studio sur %1 exécute sa version intégrée : il n’y en a pas de plus ancienne à laquelle revenir.</translation>
    </message>
    <message>
        <source>The host program on %1 is ending and takes no more commands.</source>
        <translation>Le programme hôte sur %1 est en train de s’arrêter et n’accepte plus de commandes.</translation>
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
        <translation>Jeton d’invitation…</translation>
    </message>
    <message>
        <source>Check for Updates</source>
        <translation>Rechercher des mises à jour</translation>
    </message>
    <message>
        <source>Restart to Update</source>
        <translation>Redémarrer pour mettre à jour</translation>
    </message>
    <message>
        <source>Restart Studio</source>
        <translation>Redémarrer Studio</translation>
    </message>
    <message>
        <source>Use Previous Version</source>
        <translation>Utiliser la version précédente</translation>
    </message>
    <message>
        <source>Keep Awake During Tests</source>
        <translation>Rester éveillé pendant les tests</translation>
    </message>
    <message>
        <source>Notify When a Test Run Ends</source>
        <translation>Avertir à la fin d’une série de tests</translation>
    </message>
    <message>
        <source>Show Tests Folder</source>
        <translation>Afficher le dossier des tests</translation>
    </message>
    <message>
        <source>Open in Browser</source>
        <translation>Ouvrir dans le navigateur</translation>
    </message>
    <message>
        <source>Print…</source>
        <translation>Imprimer…</translation>
    </message>
    <message>
        <source>Save as PDF…</source>
        <translation>Enregistrer en PDF…</translation>
    </message>
    <message>
        <source>Hide Tavlo Studio</source>
        <translation>Masquer Tavlo Studio</translation>
    </message>
    <message>
        <source>Quit Tavlo Studio</source>
        <translation>Quitter Tavlo Studio</translation>
    </message>
    <message>
        <source>Edit</source>
        <translation>Édition</translation>
    </message>
    <message>
        <source>Undo</source>
        <translation>Annuler</translation>
    </message>
    <message>
        <source>Redo</source>
        <translation>Rétablir</translation>
    </message>
    <message>
        <source>Cut</source>
        <translation>Couper</translation>
    </message>
    <message>
        <source>Copy</source>
        <translation>Copier</translation>
    </message>
    <message>
        <source>Paste</source>
        <translation>Coller</translation>
    </message>
    <message>
        <source>Select All</source>
        <translation>Tout sélectionner</translation>
    </message>
    <message>
        <source>Find…</source>
        <translation>Rechercher…</translation>
    </message>
    <message>
        <source>View</source>
        <translation>Présentation</translation>
    </message>
    <message>
        <source>Reload Page</source>
        <translation>Recharger la page</translation>
    </message>
    <message>
        <source>Studio Home</source>
        <translation>Accueil de Studio</translation>
    </message>
    <message>
        <source>Zoom In</source>
        <translation>Zoom avant</translation>
    </message>
    <message>
        <source>Zoom Out</source>
        <translation>Zoom arrière</translation>
    </message>
    <message>
        <source>Actual Size</source>
        <translation>Taille réelle</translation>
    </message>
    <message>
        <source>Enter Full Screen</source>
        <translation>Plein écran</translation>
    </message>
    <message>
        <source>Window</source>
        <translation>Fenêtre</translation>
    </message>
    <message>
        <source>Minimize</source>
        <translation>Réduire</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>Fermer</translation>
    </message>
    <message>
        <source>Help</source>
        <translation>Aide</translation>
    </message>
    <message>
        <source>Show Log</source>
        <translation>Afficher le journal</translation>
    </message>
    <message>
        <source>Copy Diagnostics</source>
        <translation>Copier le diagnostic</translation>
    </message>
    <message>
        <source>About Tavlo Studio</source>
        <translation>À propos de Tavlo Studio</translation>
    </message>
    <message>
        <source>Connect to Host…</source>
        <translation>Se connecter à un hôte…</translation>
    </message>
    <message>
        <source>This Computer</source>
        <translation>Cet ordinateur</translation>
    </message>
    <message>
        <source>Stop Studio on Host</source>
        <translation>Arrêter le studio sur l’hôte</translation>
    </message>
    <message>
        <source>Forget This Host</source>
        <translation>Oublier cet hôte</translation>
    </message>
</context>
<context>
    <name>tavlo::RunPresentation</name>
    <message>
        <source>%1 of %2</source>
        <translation>%1 sur %2</translation>
    </message>
    <message>
        <source>Tavlo Studio</source>
        <translation>Tavlo Studio</translation>
    </message>
    <message>
        <source>Test running</source>
        <translation>Test en cours</translation>
    </message>
    <message>
        <source>Test running: %1</source>
        <translation>Test en cours : %1</translation>
    </message>
    <message>
        <source>Test run passed</source>
        <translation>Série de tests réussie</translation>
    </message>
    <message>
        <source>Test run failed: %1 of %2 failed</source>
        <translation>Série de tests en échec : %1 sur %2 en échec</translation>
    </message>
    <message>
        <source>Test run failed: %1 failed</source>
        <translation>Série de tests en échec : %1 en échec</translation>
    </message>
    <message>
        <source>Test run failed</source>
        <translation>Série de tests en échec</translation>
    </message>
    <message>
        <source>Test run stopped</source>
        <translation>Série de tests arrêtée</translation>
    </message>
    <message>
        <source>Test run ended</source>
        <translation>Série de tests terminée</translation>
    </message>
    <message>
        <source>Studio stopped during a test run</source>
        <translation>Studio s’est arrêté pendant une série de tests</translation>
    </message>
    <message>
        <source>Tavlo Studio on %1</source>
        <translation>Tavlo Studio sur %1</translation>
    </message>
    <message>
        <source>Test running when last seen</source>
        <translation>Test en cours à la dernière vue</translation>
    </message>
    <message>
        <source>Test running on %1 when last seen</source>
        <translation>Test en cours sur %1 à la dernière vue</translation>
    </message>
</context>
<context>
    <name>tavlo::Studio</name>
    <message>
        <source>Starting…</source>
        <translation>Démarrage…</translation>
    </message>
    <message>
        <source>Tavlo Studio cannot find its resources</source>
        <translation>Tavlo Studio ne trouve pas ses ressources</translation>
    </message>
    <message>
        <source>The folder with Studio&apos;s code and Node was not found next to the application. Set TAVLO_RESOURCES to that folder, or install Tavlo Studio again.</source>
        <translation>Le dossier contenant le code de Studio et Node est introuvable à côté de l’application. Indiquez ce dossier dans TAVLO_RESOURCES, ou réinstallez Tavlo Studio.</translation>
    </message>
    <message>
        <source>Cannot start: see the message.</source>
        <translation>Démarrage impossible : voir le message.</translation>
    </message>
    <message>
        <source>Log out anyway?</source>
        <translation>Se déconnecter quand même ?</translation>
    </message>
    <message>
        <source>A test is running</source>
        <translation>Un test est en cours</translation>
    </message>
    <message>
        <source>Logging out ends the run.</source>
        <translation>La déconnexion met fin à la série.</translation>
    </message>
    <message>
        <source>Log Out</source>
        <translation>Se déconnecter</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Annuler</translation>
    </message>
    <message>
        <source>A test may be running</source>
        <translation>Un test est peut-être en cours</translation>
    </message>
    <message>
        <source>The studio did not say whether a test is running.</source>
        <translation>Le studio n’a pas indiqué si un test est en cours.</translation>
    </message>
    <message>
        <source>Node.js is needed</source>
        <translation>Node.js est nécessaire</translation>
    </message>
    <message>
        <source>Xcode is needed</source>
        <translation>Xcode est nécessaire</translation>
    </message>
    <message>
        <source>Open App Store</source>
        <translation>Ouvrir l’App Store</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>Fermer</translation>
    </message>
    <message>
        <source>Could not set up simulators</source>
        <translation>Impossible de configurer les simulateurs</translation>
    </message>
    <message>
        <source>Stopping…</source>
        <translation>Arrêt…</translation>
    </message>
    <message>
        <source>Restarting now ends the run.</source>
        <translation>Redémarrer maintenant met fin à la série.</translation>
    </message>
    <message>
        <source>Restart anyway?</source>
        <translation>Redémarrer quand même ?</translation>
    </message>
    <message>
        <source>Restart</source>
        <translation>Redémarrer</translation>
    </message>
    <message>
        <source>Quitting now ends the run.</source>
        <translation>Quitter maintenant met fin à la série.</translation>
    </message>
    <message>
        <source>Quit anyway?</source>
        <translation>Quitter quand même ?</translation>
    </message>
    <message>
        <source>Quit</source>
        <translation>Quitter</translation>
    </message>
    <message>
        <source>Updating restarts Studio and ends the run.</source>
        <translation>La mise à jour redémarre Studio et met fin à la série.</translation>
    </message>
    <message>
        <source>Continue?</source>
        <translation>Continuer ?</translation>
    </message>
    <message>
        <source>Applying the token restarts Studio and ends the run.</source>
        <translation>Appliquer le jeton redémarre Studio et met fin à la série.</translation>
    </message>
    <message>
        <source>Studio stopped.</source>
        <translation>Studio s’est arrêté.</translation>
    </message>
    <message>
        <source>Studio stopped</source>
        <translation>Studio s’est arrêté</translation>
    </message>
    <message>
        <source>Could not start Studio</source>
        <translation>Impossible de démarrer Studio</translation>
    </message>
    <message>
        <source>Could not remove the invite token</source>
        <translation>Impossible de supprimer le jeton d’invitation</translation>
    </message>
    <message>
        <source>Could not save the invite token</source>
        <translation>Impossible d’enregistrer le jeton d’invitation</translation>
    </message>
    <message>
        <source>No invite token</source>
        <translation>Pas de jeton d’invitation</translation>
    </message>
    <message>
        <source>Choose Invite Token… and paste the token you were sent. It is needed to get updates.</source>
        <translation>Choisissez « Jeton d’invitation… » et collez le jeton que vous avez reçu. Il est nécessaire pour obtenir les mises à jour.</translation>
    </message>
    <message>
        <source>Diagnostics copied.</source>
        <translation>Diagnostic copié.</translation>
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
        <translation>(intégré)</translation>
    </message>
    <message>
        <source>(installed update)</source>
        <translation>(mise à jour installée)</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>Connecting to %1…</source>
        <translation>Connexion à %1…</translation>
    </message>
    <message>
        <source>The log on %1 could not be read: %2</source>
        <translation>Le journal sur %1 n’a pas pu être lu : %2</translation>
    </message>
    <message>
        <source>Version %1
Studio %2 on %3 (host program %4)
Qt %5, Qt WebEngine %6 (Chromium %7)</source>
        <translation>Version %1
Studio %2 sur %3 (programme de l’hôte %4)
Qt %5, Qt WebEngine %6 (Chromium %7)</translation>
    </message>
    <message>
        <source>Cannot connect to “%1”</source>
        <translation>Impossible de se connecter à « %1 »</translation>
    </message>
    <message>
        <source>Stopping the studio on %1 ends the run.</source>
        <translation>Arrêter le studio sur %1 met fin à l’exécution.</translation>
    </message>
    <message>
        <source>Stop anyway?</source>
        <translation>Arrêter quand même ?</translation>
    </message>
    <message>
        <source>Stop Studio</source>
        <translation>Arrêter le studio</translation>
    </message>
    <message>
        <source>Starting on %1…</source>
        <translation>Démarrage sur %1…</translation>
    </message>
    <message>
        <source>Studio stopped on %1: %2</source>
        <translation>Le studio s’est arrêté sur %1 : %2</translation>
    </message>
    <message>
        <source>Studio stopped on %1.</source>
        <translation>Le studio s’est arrêté sur %1.</translation>
    </message>
    <message>
        <source>The host “%1” is not known. Check its name, or its Host entry in ~/.ssh/config.</source>
        <translation>L’hôte « %1 » est inconnu. Vérifiez son nom, ou son entrée Host dans ~/.ssh/config.</translation>
    </message>
    <message>
        <source>%1 cannot be reached. Check that it is on and on the network, and that its SSH server runs.</source>
        <translation>%1 est injoignable. Vérifiez qu’il est allumé et sur le réseau, et que son serveur SSH tourne.</translation>
    </message>
    <message>
        <source>%1 did not answer within %2 seconds.</source>
        <translation>%1 n’a pas répondu en %2 secondes.</translation>
    </message>
    <message>
        <source>%1 refused your SSH keys. Set up a key with ssh-copy-id %1, or add it to your SSH agent.</source>
        <translation>%1 a refusé vos clés SSH. Installez une clé avec ssh-copy-id %1, ou ajoutez-la à votre agent SSH.</translation>
    </message>
    <message>
        <source>The host program on %1 speaks another version. Install the same version of Tavlo Studio there as here.</source>
        <translation>Le programme de l’hôte sur %1 parle une autre version. Installez-y la même version de Tavlo Studio qu’ici.</translation>
    </message>
    <message>
        <source>%1 refused to forward the studio&apos;s port. Check AllowTcpForwarding in its SSH server&apos;s configuration.</source>
        <translation>%1 a refusé de rediriger le port du studio. Vérifiez AllowTcpForwarding dans la configuration de son serveur SSH.</translation>
    </message>
    <message>
        <source>ssh was not found. Install OpenSSH&apos;s client.</source>
        <translation>ssh est introuvable. Installez le client OpenSSH.</translation>
    </message>
    <message>
        <source>Could not connect to %1.</source>
        <translation>Connexion à %1 impossible.</translation>
    </message>
    <message>
        <source>ssh said: %1</source>
        <translation>ssh a dit : %1</translation>
    </message>
    <message>
        <source>Reading the key of %1…</source>
        <translation>Lecture de la clé de %1…</translation>
    </message>
    <message>
        <source>The key of %1 is not known yet, and could not be read: %2</source>
        <translation>La clé de %1 n’est pas encore connue, et n’a pas pu être lue : %2</translation>
    </message>
    <message>
        <source>Trust the key of %1?</source>
        <translation>Faire confiance à la clé de %1 ?</translation>
    </message>
    <message>
        <source>Trust and Connect</source>
        <translation>Faire confiance et se connecter</translation>
    </message>
    <message>
        <source>The key could not be added: %1</source>
        <translation>La clé n’a pas pu être ajoutée : %1</translation>
    </message>
    <message>
        <source>Not connected: the key of %1 was not trusted.</source>
        <translation>Non connecté : la clé de %1 n’a pas été approuvée.</translation>
    </message>
    <message>
        <source>Could not save the invite token on %1</source>
        <translation>Le jeton d’invitation n’a pas pu être enregistré sur %1</translation>
    </message>
    <message>
        <source>Connecting to %1 ends the run here.</source>
        <translation>Se connecter à %1 met fin à l’exécution ici.</translation>
    </message>
    <message>
        <source>Connect anyway?</source>
        <translation>Se connecter quand même ?</translation>
    </message>
    <message>
        <source>Connect</source>
        <translation>Se connecter</translation>
    </message>
    <message>
        <source>The key of %1 has changed since you last connected. This can mean that someone is intercepting the connection, or that the host was set up again. Nothing was sent. Ask the host&apos;s administrator; once you know the new key is right, remove the old one with %2 and connect again.</source>
        <translation>La clé de %1 a changé depuis votre dernière connexion. Cela peut signifier que quelqu’un intercepte la connexion, ou que l’hôte a été réinstallé. Rien n’a été envoyé. Demandez à l’administrateur de l’hôte ; une fois sûr que la nouvelle clé est la bonne, supprimez l’ancienne avec %2 et reconnectez-vous.</translation>
    </message>
    <message>
        <source>The new key&apos;s fingerprint: %1</source>
        <translation>Empreinte de la nouvelle clé : %1</translation>
    </message>
    <message>
        <source>%1 was not found on %2. ssh runs a Mac&apos;s commands with /usr/bin:/bin:/usr/sbin:/sbin on the PATH, so Homebrew&apos;s /opt/homebrew/bin and the host program&apos;s own folder are not searched. Give the host program&apos;s full path as Command on the host in Connect to Host…, such as %3.</source>
        <translation>%1 est introuvable sur %2. ssh exécute les commandes d’un Mac avec /usr/bin:/bin:/usr/sbin:/sbin comme PATH : /opt/homebrew/bin de Homebrew et le dossier du programme hôte ne sont donc pas parcourus. Indiquez le chemin complet du programme hôte comme « Commande sur l’hôte » dans « Se connecter à un hôte… », par exemple %3.</translation>
    </message>
    <message>
        <source>%1 was not found on %2. ssh runs it without reading ~/.profile, so a folder added to PATH there (such as ~/bin) is not searched. Install the Tavlo Studio package there, or give the command&apos;s full path as Command on the host in Connect to Host…</source>
        <translation>%1 est introuvable sur %2. ssh le lance sans lire ~/.profile : un dossier ajouté au PATH à cet endroit (comme ~/bin) n’est donc pas parcouru. Installez-y le paquet Tavlo Studio, ou indiquez le chemin complet de la commande comme « Commande sur l’hôte » dans « Se connecter à un hôte… »</translation>
    </message>
    <message>
        <source>Not connected: the login was cancelled.</source>
        <translation>Non connecté : la connexion a été annulée.</translation>
    </message>
    <message>
        <source>It is trusted until you quit: your SSH configuration keeps no host keys for %1.</source>
        <translation>Elle est approuvée jusqu’à ce que vous quittiez : votre configuration SSH ne conserve aucune clé d’hôte pour %1.</translation>
    </message>
    <message>
        <source>Trusting it adds it to %1.</source>
        <translation>Si vous lui faites confiance, elle est ajoutée à %1.</translation>
    </message>
    <message>
        <source>Reconnecting to %1 waits for your login.</source>
        <translation>La reconnexion à %1 attend votre identification.</translation>
    </message>
    <message>
        <source>The studio on %1 runs with another invite token.</source>
        <translation>Le studio sur %1 utilise un autre jeton d’invitation.</translation>
    </message>
    <message>
        <source>The studio on %1 has an invite token of its own.</source>
        <translation>Le studio sur %1 a son propre jeton d’invitation.</translation>
    </message>
    <message>
        <source>The studio on %1 runs with another invite token. Giving it yours restarts it there.</source>
        <translation>Le studio sur %1 utilise un autre jeton d’invitation. Lui donner le vôtre le redémarre là-bas.</translation>
    </message>
    <message>
        <source>A test is running: the restart ends the run.</source>
        <translation>Un test est en cours : le redémarrage y met fin.</translation>
    </message>
    <message>
        <source>Give your invite token to %1?</source>
        <translation>Donner votre jeton d’invitation à %1 ?</translation>
    </message>
    <message>
        <source>Give Token</source>
        <translation>Donner le jeton</translation>
    </message>
    <message>
        <source>The host program on %1 ended.</source>
        <translation>Le programme hôte sur %1 s’est arrêté.</translation>
    </message>
    <message>
        <source>Give the host an invite token first: it is needed to get updates.</source>
        <translation>Donnez d’abord un jeton d’invitation à l’hôte : il est nécessaire pour obtenir les mises à jour.</translation>
    </message>
    <message>
        <source>%1 did not accept the password. Connect again to type it once more.</source>
        <translation>%1 n’a pas accepté le mot de passe. Connectez-vous à nouveau pour le saisir encore une fois.</translation>
    </message>
    <message>
        <source>The passphrase of your SSH key was not accepted. Connect again to type it once more.</source>
        <translation>La phrase de passe de votre clé SSH n’a pas été acceptée. Connectez-vous à nouveau pour la saisir encore une fois.</translation>
    </message>
    <message>
        <source>%1 did not accept the code. Connect again to type a new one.</source>
        <translation>%1 n’a pas accepté le code. Connectez-vous à nouveau pour en saisir un nouveau.</translation>
    </message>
    <message>
        <source>The command on %1 ended at once, with exit status %2. Check Command on the host in Connect to Host…</source>
        <translation>La commande sur %1 s’est terminée aussitôt, avec le code de sortie %2. Vérifiez « Commande sur l’hôte » dans « Se connecter à un hôte… »</translation>
    </message>
    <message>
        <source>Its last line of output: %1</source>
        <translation>Sa dernière ligne de sortie : %1</translation>
    </message>
    <message>
        <source>The command on %1 sent a line too long to be a host program&apos;s. Check Command on the host in Connect to Host…</source>
        <translation>La commande sur %1 a envoyé une ligne trop longue pour venir d’un programme hôte. Vérifiez « Commande sur l’hôte » dans « Se connecter à un hôte… »</translation>
    </message>
    <message>
        <source>ssh does not know the key of %1. Check that its fingerprint is the one the host&apos;s administrator gave you:

%2

%3</source>
        <translation>ssh ne connaît pas la clé de %1. Vérifiez que son empreinte est celle que l’administration de l’hôte vous a donnée :

%2

%3</translation>
    </message>
    <message>
        <source>Tavlo Studio runs Studio with Node.js %1 or newer at %2, which does not run. Install Node.js %1 or newer (the nodejs package), then open Tavlo Studio again.</source>
        <translation>Tavlo Studio exécute Studio avec Node.js %1 ou une version plus récente, situé à %2, qui ne fonctionne pas. Installez Node.js %1 ou une version plus récente (le paquet nodejs), puis rouvrez Tavlo Studio.</translation>
    </message>
    <message>
        <source>Tavlo Studio runs Studio with Node.js %1 or newer at %2, which is version %3. Install Node.js %1 or newer (the nodejs package), then open Tavlo Studio again.</source>
        <translation>Tavlo Studio exécute Studio avec Node.js %1 ou une version plus récente, situé à %2, qui est en version %3. Installez Node.js %1 ou une version plus récente (le paquet nodejs), puis rouvrez Tavlo Studio.</translation>
    </message>
    <message>
        <source>Tavlo Studio runs tests on the iOS Simulator, which comes with Xcode. Install Xcode from the App Store, open it once to finish setup, then open Tavlo Studio again.</source>
        <translation>Tavlo Studio exécute les tests dans le simulateur iOS, fourni avec Xcode. Installez Xcode depuis l’App Store, ouvrez-le une fois pour terminer la configuration, puis rouvrez Tavlo Studio.</translation>
    </message>
    <message>
        <source>The simulator list did not answer within %1 seconds.</source>
        <translation>La liste des simulateurs n’a pas répondu en %1 secondes.</translation>
    </message>
    <message>
        <source>The simulator pool tool did not finish within %1 seconds.</source>
        <translation>L’outil du pool de simulateurs n’a pas terminé en %1 secondes.</translation>
    </message>
    <message>
        <source>The simulator pool tool failed without saying why.</source>
        <translation>L’outil du pool de simulateurs a échoué sans dire pourquoi.</translation>
    </message>
</context>
<context>
    <name>tavlo::StudioPage</name>
    <message>
        <source>The request timed out.</source>
        <translation>La requête a expiré.</translation>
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
        <translation>Annuler</translation>
    </message>
</context>
<context>
    <name>tavlo::StudioView</name>
    <message>
        <source>Inspect</source>
        <translation>Inspecter</translation>
    </message>
    <message>
        <source>Tavlo Studio: Developer Tools</source>
        <translation>Tavlo Studio : outils de développement</translation>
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
        <translation>Démarrage…</translation>
    </message>
    <message>
        <source>Reload Page</source>
        <translation>Recharger la page</translation>
    </message>
    <message>
        <source>Restart Studio</source>
        <translation>Redémarrer Studio</translation>
    </message>
    <message>
        <source>Show Log</source>
        <translation>Afficher le journal</translation>
    </message>
    <message>
        <source>Invite Token…</source>
        <translation>Jeton d’invitation…</translation>
    </message>
    <message>
        <source>Restart to Update</source>
        <translation>Redémarrer pour mettre à jour</translation>
    </message>
    <message>
        <source>Dismiss</source>
        <translation>Masquer</translation>
    </message>
    <message>
        <source>Copy Diagnostics</source>
        <translation>Copier le diagnostic</translation>
    </message>
    <message>
        <source>Tavlo Studio quit unexpectedly last time.</source>
        <translation>Tavlo Studio s’est fermé de manière inattendue la dernière fois.</translation>
    </message>
    <message>
        <source>It ended with %1.</source>
        <translation>Il s’est terminé par %1.</translation>
    </message>
    <message>
        <source>Saved %1.</source>
        <translation>%1 enregistré.</translation>
    </message>
    <message>
        <source>Could not save %1: the page could not be printed.</source>
        <translation>Impossible d’enregistrer %1 : la page n’a pas pu être imprimée.</translation>
    </message>
    <message>
        <source>Try Again</source>
        <translation>Réessayer</translation>
    </message>
    <message>
        <source>Start Studio</source>
        <translation>Démarrer Studio</translation>
    </message>
    <message>
        <source>Exit Full Screen</source>
        <translation>Quitter le plein écran</translation>
    </message>
    <message>
        <source>Enter Full Screen</source>
        <translation>Plein écran</translation>
    </message>
    <message>
        <source>This Computer</source>
        <translation>Cet ordinateur</translation>
    </message>
    <message>
        <source>Run the studio on this computer instead</source>
        <translation>Faire tourner le studio sur cet ordinateur</translation>
    </message>
    <message>
        <source>Reconnecting to %1…</source>
        <translation>Reconnexion à %1…</translation>
    </message>
    <message>
        <source>%1; trying again…</source>
        <translation>%1 ; nouvel essai…</translation>
    </message>
    <message>
        <source>%1; the next try in %2 s.</source>
        <translation>%1 ; prochain essai dans %2 s.</translation>
    </message>
    <message>
        <source>Try Now</source>
        <translation>Réessayer maintenant</translation>
    </message>
    <message>
        <source>Try to reconnect now, without waiting</source>
        <translation>Se reconnecter maintenant, sans attendre</translation>
    </message>
</context>
<context>
    <name>tavlo::SystemInhibitor</name>
    <message>
        <source>A test is running in Tavlo Studio.</source>
        <translation>Un test est en cours dans Tavlo Studio.</translation>
    </message>
    <message>
        <source>A test is running.</source>
        <translation>Un test est en cours.</translation>
    </message>
</context>
<context>
    <name>tavlo::UpdateChecker</name>
    <message>
        <source>The updater did not answer within %1 seconds.</source>
        <translation>Le programme de mise à jour n’a pas répondu en %1 secondes.</translation>
    </message>
</context>
</TS>
