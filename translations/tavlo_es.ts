<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="es_ES">
<context>
    <name>QObject</name>
    <message>
        <source>Tavlo Studio</source>
        <translation>Tavlo Studio</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>Aceptar</translation>
    </message>
    <message>
        <source>Invite token</source>
        <translation>Token de invitación</translation>
    </message>
    <message>
        <source>Paste the token you were sent. It lets this app get updates and read test lines. It is kept in your %1. Leave empty to remove it.</source>
        <translation>Pegue el token que recibió. Permite a esta aplicación obtener actualizaciones y leer líneas de prueba. Se guarda en su %1. Déjelo vacío para quitarlo.</translation>
    </message>
    <message>
        <source>Save</source>
        <translation>Guardar</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Cancelar</translation>
    </message>
    <message>
        <source>No keyring is available to keep it. Tavlo Studio keeps the invite token in a keyring of the desktop (the Secret Service). Install GNOME Keyring (the gnome-keyring package) or KWallet, log in again, and try once more.</source>
        <translation>No hay ningún depósito de claves disponible para guardarlo. Tavlo Studio guarda el token de invitación en un depósito de claves del escritorio (el Secret Service). Instale GNOME Keyring (el paquete gnome-keyring) o KWallet, vuelva a iniciar sesión e inténtelo de nuevo.</translation>
    </message>
    <message>
        <source>The keyring did not let the old token be removed:</source>
        <translation>El depósito de claves no permitió quitar el token anterior:</translation>
    </message>
    <message>
        <source>The keyring kept the old token (it may be locked).</source>
        <translation>El depósito de claves conservó el token anterior (puede que esté bloqueado).</translation>
    </message>
    <message>
        <source>The keyring refused to keep it:</source>
        <translation>El depósito de claves se negó a guardarlo:</translation>
    </message>
    <message>
        <source>The keyring did not keep it: it is locked, or its question to unlock it was dismissed or could not be shown.</source>
        <translation>El depósito de claves no lo guardó: está bloqueado, o su petición para desbloquearlo se descartó o no pudo mostrarse.</translation>
    </message>
    <message>
        <source>Update %1 is ready.</source>
        <translation>La actualización %1 está lista.</translation>
    </message>
    <message>
        <source>Up to date</source>
        <translation>Actualizado</translation>
    </message>
    <message>
        <source>You have the newest version of Studio (%1).</source>
        <translation>Tiene la versión más reciente de Studio (%1).</translation>
    </message>
    <message>
        <source>No update</source>
        <translation>No hay actualización</translation>
    </message>
    <message>
        <source>Could not check for updates</source>
        <translation>No se pudo buscar actualizaciones</translation>
    </message>
    <message>
        <source>Keychain</source>
        <translation>llavero</translation>
    </message>
    <message>
        <source>keyring</source>
        <translation>depósito de claves</translation>
    </message>
    <message>
        <source>Type the host as you would give it to ssh.</source>
        <translation>Escriba el host tal como se lo daría a ssh.</translation>
    </message>
    <message>
        <source>A host cannot begin with “-”.</source>
        <translation>Un host no puede empezar por «-».</translation>
    </message>
    <message>
        <source>A host has no spaces or control characters.</source>
        <translation>Un host no lleva espacios ni caracteres de control.</translation>
    </message>
    <message>
        <source>The folder %1 could not be made.</source>
        <translation>No se pudo crear la carpeta %1.</translation>
    </message>
    <message>
        <source>buildmac, me@10.1.2.3</source>
        <translation>buildmac, yo@10.1.2.3</translation>
    </message>
    <message>
        <source>Host:</source>
        <translation>Host:</translation>
    </message>
    <message>
        <source>Command on the host:</source>
        <translation>Orden en el host:</translation>
    </message>
    <message>
        <source>Connect to Host</source>
        <translation>Conectar con un host</translation>
    </message>
    <message>
        <source>The studio runs on the host, reached with your own ssh: its configuration, keys and agent. Give the host as you would give it to ssh.</source>
        <translation>El estudio se ejecuta en el host, al que se llega con su propio ssh: su configuración, sus claves y su agente. Indique el host tal como se lo daría a ssh.</translation>
    </message>
    <message>
        <source>Connect</source>
        <translation>Conectar</translation>
    </message>
    <message>
        <source>A temporary folder could not be made.</source>
        <translation>No se pudo crear una carpeta temporal.</translation>
    </message>
    <message>
        <source>Connecting to %1</source>
        <translation>Conectando con %1</translation>
    </message>
    <message>
        <source>%1 does not answer</source>
        <translation>%1 no responde</translation>
    </message>
    <message>
        <source>%1 cannot be reached from this network</source>
        <translation>%1 no es accesible desde esta red</translation>
    </message>
    <message>
        <source>connection refused</source>
        <translation>conexión rechazada</translation>
    </message>
    <message>
        <source>%1 closed the connection</source>
        <translation>%1 cerró la conexión</translation>
    </message>
    <message>
        <source>%1 refused your SSH keys</source>
        <translation>%1 rechazó sus claves SSH</translation>
    </message>
    <message>
        <source>the host program was not found on %1</source>
        <translation>no se encontró el programa del host en %1</translation>
    </message>
    <message>
        <source>ssh could not connect</source>
        <translation>ssh no pudo conectarse</translation>
    </message>
    <message>
        <source>The update hub did not accept your invite token.</source>
        <translation>El servidor de actualizaciones no aceptó su token de invitación.</translation>
    </message>
    <message>
        <source>Update %1 failed to start on this computer and is not used.</source>
        <translation>La actualización %1 no pudo iniciarse en este ordenador y no se usa.</translation>
    </message>
    <message>
        <source>Update %1 did not pass its integrity check and was not installed.</source>
        <translation>La actualización %1 no superó su comprobación de integridad y no se instaló.</translation>
    </message>
    <message>
        <source>Update %1 needs Tavlo Studio %2 or later.</source>
        <translation>La actualización %1 necesita Tavlo Studio %2 o posterior.</translation>
    </message>
    <message>
        <source>Update %1 failed to start on %2 and is not used.</source>
        <translation>La actualización %1 no pudo iniciarse en %2 y no se usa.</translation>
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
        <translation>No se pudo cargar la página de Studio: %1
Salga de Tavlo Studio y vuelva a abrirlo.</translation>
    </message>
    <message>
        <source>The page stopped unexpectedly.</source>
        <translation>La página se detuvo de forma inesperada.</translation>
    </message>
    <message>
        <source>It may have run out of memory.</source>
        <translation>Puede que se haya quedado sin memoria.</translation>
    </message>
    <message>
        <source>No invite token: lines that are not a fixed phrase run as goals.</source>
        <translation>Sin token de invitación: las líneas que no son una frase fija se ejecutan como objetivos.</translation>
    </message>
    <message>
        <source>The keyring is locked: the invite token was not read.</source>
        <translation>El depósito de claves está bloqueado: no se leyó el token de invitación.</translation>
    </message>
    <message>
        <source>The keyring did not answer: the invite token was not read.</source>
        <translation>El depósito de claves no respondió: no se leyó el token de invitación.</translation>
    </message>
    <message>
        <source>Studio %1 on %2</source>
        <translation>Studio %1 en %2</translation>
    </message>
    <message>
        <source>Studio on %1</source>
        <translation>Studio en %1</translation>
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
        <translation>Mostrar</translation>
    </message>
</context>
<context>
    <name>tavlo::Downloads</name>
    <message>
        <source>Saved %1.</source>
        <translation>%1 guardado.</translation>
    </message>
    <message>
        <source>Could not save %1: %2</source>
        <translation>No se pudo guardar %1: %2</translation>
    </message>
</context>
<context>
    <name>tavlo::FindBar</name>
    <message>
        <source>Find in page</source>
        <translation>Buscar en la página</translation>
    </message>
    <message>
        <source>Previous</source>
        <translation>Anterior</translation>
    </message>
    <message>
        <source>Next</source>
        <translation>Siguiente</translation>
    </message>
    <message>
        <source>Done</source>
        <translation>Listo</translation>
    </message>
    <message>
        <source>No matches</source>
        <translation>Sin coincidencias</translation>
    </message>
    <message>
        <source>%1 of %2</source>
        <translation>%1 de %2</translation>
    </message>
</context>
<context>
    <name>tavlo::HostPlace</name>
    <message>
        <source>it ended with an error.</source>
        <translation>terminó con un error.</translation>
    </message>
    <message>
        <source>it ended with an error:
%1</source>
        <translation>terminó con un error:
%1</translation>
    </message>
    <message>
        <source>it could not be started.</source>
        <translation>no se pudo iniciar.</translation>
    </message>
    <message>
        <source>it could not be started: %1</source>
        <translation>no se pudo iniciar: %1</translation>
    </message>
    <message>
        <source>its Node.js does not run.</source>
        <translation>su Node.js no funciona.</translation>
    </message>
    <message>
        <source>its Node.js is version %1.</source>
        <translation>su Node.js es la versión %1.</translation>
    </message>
    <message>
        <source>Install Node.js %1 or newer there (the nodejs package), then start Studio again.</source>
        <translation>Instale allí Node.js %1 o posterior (el paquete nodejs) y vuelva a iniciar Studio.</translation>
    </message>
    <message>
        <source>it runs tests on the iOS Simulator, which comes with Xcode. Install Xcode there from the App Store, open it once to finish setup, then start Studio again.</source>
        <translation>ejecuta las pruebas en el simulador de iOS, que viene con Xcode. Instale allí Xcode desde la App Store, ábralo una vez para terminar la configuración y vuelva a iniciar Studio.</translation>
    </message>
    <message>
        <source>the simulators could not be set up there in time.</source>
        <translation>los simuladores no se pudieron configurar allí a tiempo.</translation>
    </message>
    <message>
        <source>the simulators could not be set up there:
%1</source>
        <translation>los simuladores no se pudieron configurar allí:
%1</translation>
    </message>
    <message>
        <source>the folder with Studio&apos;s code and Node.js was not found next to tavlo-studio-host there. Set TAVLO_RESOURCES to that folder, or install Tavlo Studio there again.</source>
        <translation>la carpeta con el código de Studio y Node.js no se encontró allí junto a tavlo-studio-host. Defina allí TAVLO_RESOURCES con esa carpeta o vuelva a instalar Tavlo Studio allí.</translation>
    </message>
    <message>
        <source>Studio on %1 runs its built-in version: there is no earlier one to go back to.</source>
        <translation>Studio en %1 ejecuta su versión integrada: no hay ninguna anterior a la que volver.</translation>
    </message>
    <message>
        <source>The host program on %1 is ending and takes no more commands.</source>
        <translation>El programa del host en %1 está terminando y ya no acepta órdenes.</translation>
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
        <translation>Token de invitación…</translation>
    </message>
    <message>
        <source>Check for Updates</source>
        <translation>Buscar actualizaciones</translation>
    </message>
    <message>
        <source>Restart to Update</source>
        <translation>Reiniciar para actualizar</translation>
    </message>
    <message>
        <source>Restart Studio</source>
        <translation>Reiniciar Studio</translation>
    </message>
    <message>
        <source>Use Previous Version</source>
        <translation>Usar la versión anterior</translation>
    </message>
    <message>
        <source>Keep Awake During Tests</source>
        <translation>Mantener activo durante las pruebas</translation>
    </message>
    <message>
        <source>Notify When a Test Run Ends</source>
        <translation>Avisar cuando termine una ejecución de pruebas</translation>
    </message>
    <message>
        <source>Show Tests Folder</source>
        <translation>Mostrar la carpeta de pruebas</translation>
    </message>
    <message>
        <source>Open in Browser</source>
        <translation>Abrir en el navegador</translation>
    </message>
    <message>
        <source>Print…</source>
        <translation>Imprimir…</translation>
    </message>
    <message>
        <source>Save as PDF…</source>
        <translation>Guardar como PDF…</translation>
    </message>
    <message>
        <source>Hide Tavlo Studio</source>
        <translation>Ocultar Tavlo Studio</translation>
    </message>
    <message>
        <source>Quit Tavlo Studio</source>
        <translation>Salir de Tavlo Studio</translation>
    </message>
    <message>
        <source>Edit</source>
        <translation>Editar</translation>
    </message>
    <message>
        <source>Undo</source>
        <translation>Deshacer</translation>
    </message>
    <message>
        <source>Redo</source>
        <translation>Rehacer</translation>
    </message>
    <message>
        <source>Cut</source>
        <translation>Cortar</translation>
    </message>
    <message>
        <source>Copy</source>
        <translation>Copiar</translation>
    </message>
    <message>
        <source>Paste</source>
        <translation>Pegar</translation>
    </message>
    <message>
        <source>Select All</source>
        <translation>Seleccionar todo</translation>
    </message>
    <message>
        <source>Find…</source>
        <translation>Buscar…</translation>
    </message>
    <message>
        <source>View</source>
        <translation>Ver</translation>
    </message>
    <message>
        <source>Reload Page</source>
        <translation>Recargar la página</translation>
    </message>
    <message>
        <source>Studio Home</source>
        <translation>Inicio de Studio</translation>
    </message>
    <message>
        <source>Zoom In</source>
        <translation>Ampliar</translation>
    </message>
    <message>
        <source>Zoom Out</source>
        <translation>Reducir</translation>
    </message>
    <message>
        <source>Actual Size</source>
        <translation>Tamaño real</translation>
    </message>
    <message>
        <source>Enter Full Screen</source>
        <translation>Pantalla completa</translation>
    </message>
    <message>
        <source>Window</source>
        <translation>Ventana</translation>
    </message>
    <message>
        <source>Minimize</source>
        <translation>Minimizar</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>Cerrar</translation>
    </message>
    <message>
        <source>Help</source>
        <translation>Ayuda</translation>
    </message>
    <message>
        <source>Show Log</source>
        <translation>Mostrar el registro</translation>
    </message>
    <message>
        <source>Copy Diagnostics</source>
        <translation>Copiar el diagnóstico</translation>
    </message>
    <message>
        <source>About Tavlo Studio</source>
        <translation>Acerca de Tavlo Studio</translation>
    </message>
    <message>
        <source>Connect to Host…</source>
        <translation>Conectar con un host…</translation>
    </message>
    <message>
        <source>This Computer</source>
        <translation>Este ordenador</translation>
    </message>
    <message>
        <source>Stop Studio on Host</source>
        <translation>Detener el estudio en el host</translation>
    </message>
    <message>
        <source>Forget This Host</source>
        <translation>Olvidar este host</translation>
    </message>
</context>
<context>
    <name>tavlo::RunPresentation</name>
    <message>
        <source>%1 of %2</source>
        <translation>%1 de %2</translation>
    </message>
    <message>
        <source>Tavlo Studio</source>
        <translation>Tavlo Studio</translation>
    </message>
    <message>
        <source>Test running</source>
        <translation>Prueba en curso</translation>
    </message>
    <message>
        <source>Test running: %1</source>
        <translation>Prueba en curso: %1</translation>
    </message>
    <message>
        <source>Test run passed</source>
        <translation>Ejecución de pruebas superada</translation>
    </message>
    <message>
        <source>Test run failed: %1 of %2 failed</source>
        <translation>Ejecución de pruebas fallida: %1 de %2 fallaron</translation>
    </message>
    <message>
        <source>Test run failed: %1 failed</source>
        <translation>Ejecución de pruebas fallida: %1 fallaron</translation>
    </message>
    <message>
        <source>Test run failed</source>
        <translation>Ejecución de pruebas fallida</translation>
    </message>
    <message>
        <source>Test run stopped</source>
        <translation>Ejecución de pruebas detenida</translation>
    </message>
    <message>
        <source>Test run ended</source>
        <translation>Ejecución de pruebas terminada</translation>
    </message>
    <message>
        <source>Studio stopped during a test run</source>
        <translation>Studio se detuvo durante una ejecución de pruebas</translation>
    </message>
    <message>
        <source>Tavlo Studio on %1</source>
        <translation>Tavlo Studio en %1</translation>
    </message>
    <message>
        <source>Test running when last seen</source>
        <translation>Prueba en curso la última vez que se vio</translation>
    </message>
    <message>
        <source>Test running on %1 when last seen</source>
        <translation>Prueba en curso en %1 la última vez que se vio</translation>
    </message>
</context>
<context>
    <name>tavlo::Studio</name>
    <message>
        <source>Starting…</source>
        <translation>Iniciando…</translation>
    </message>
    <message>
        <source>Tavlo Studio cannot find its resources</source>
        <translation>Tavlo Studio no encuentra sus recursos</translation>
    </message>
    <message>
        <source>The folder with Studio&apos;s code and Node was not found next to the application. Set TAVLO_RESOURCES to that folder, or install Tavlo Studio again.</source>
        <translation>No se encontró junto a la aplicación la carpeta con el código de Studio y Node. Indique esa carpeta en TAVLO_RESOURCES o vuelva a instalar Tavlo Studio.</translation>
    </message>
    <message>
        <source>Cannot start: see the message.</source>
        <translation>No se puede iniciar: vea el mensaje.</translation>
    </message>
    <message>
        <source>Log out anyway?</source>
        <translation>¿Cerrar la sesión de todos modos?</translation>
    </message>
    <message>
        <source>A test is running</source>
        <translation>Hay una prueba en curso</translation>
    </message>
    <message>
        <source>Logging out ends the run.</source>
        <translation>Cerrar la sesión termina la ejecución.</translation>
    </message>
    <message>
        <source>Log Out</source>
        <translation>Cerrar sesión</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Cancelar</translation>
    </message>
    <message>
        <source>A test may be running</source>
        <translation>Puede que haya una prueba en curso</translation>
    </message>
    <message>
        <source>The studio did not say whether a test is running.</source>
        <translation>El estudio no indicó si hay una prueba en curso.</translation>
    </message>
    <message>
        <source>Node.js is needed</source>
        <translation>Se necesita Node.js</translation>
    </message>
    <message>
        <source>Xcode is needed</source>
        <translation>Se necesita Xcode</translation>
    </message>
    <message>
        <source>Open App Store</source>
        <translation>Abrir App Store</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>Cerrar</translation>
    </message>
    <message>
        <source>Could not set up simulators</source>
        <translation>No se pudieron configurar los simuladores</translation>
    </message>
    <message>
        <source>Stopping…</source>
        <translation>Deteniendo…</translation>
    </message>
    <message>
        <source>Restarting now ends the run.</source>
        <translation>Reiniciar ahora termina la ejecución.</translation>
    </message>
    <message>
        <source>Restart anyway?</source>
        <translation>¿Reiniciar de todos modos?</translation>
    </message>
    <message>
        <source>Restart</source>
        <translation>Reiniciar</translation>
    </message>
    <message>
        <source>Quitting now ends the run.</source>
        <translation>Salir ahora termina la ejecución.</translation>
    </message>
    <message>
        <source>Quit anyway?</source>
        <translation>¿Salir de todos modos?</translation>
    </message>
    <message>
        <source>Quit</source>
        <translation>Salir</translation>
    </message>
    <message>
        <source>Updating restarts Studio and ends the run.</source>
        <translation>La actualización reinicia Studio y termina la ejecución.</translation>
    </message>
    <message>
        <source>Continue?</source>
        <translation>¿Continuar?</translation>
    </message>
    <message>
        <source>Applying the token restarts Studio and ends the run.</source>
        <translation>Aplicar el token reinicia Studio y termina la ejecución.</translation>
    </message>
    <message>
        <source>Studio stopped.</source>
        <translation>Studio se detuvo.</translation>
    </message>
    <message>
        <source>Studio stopped</source>
        <translation>Studio se detuvo</translation>
    </message>
    <message>
        <source>Could not start Studio</source>
        <translation>No se pudo iniciar Studio</translation>
    </message>
    <message>
        <source>Could not remove the invite token</source>
        <translation>No se pudo quitar el token de invitación</translation>
    </message>
    <message>
        <source>Could not save the invite token</source>
        <translation>No se pudo guardar el token de invitación</translation>
    </message>
    <message>
        <source>No invite token</source>
        <translation>Sin token de invitación</translation>
    </message>
    <message>
        <source>Choose Invite Token… and paste the token you were sent. It is needed to get updates.</source>
        <translation>Elija «Token de invitación…» y pegue el token que recibió. Se necesita para obtener actualizaciones.</translation>
    </message>
    <message>
        <source>Diagnostics copied.</source>
        <translation>Diagnóstico copiado.</translation>
    </message>
    <message>
        <source>Tavlo Studio</source>
        <translation>Tavlo Studio</translation>
    </message>
    <message>
        <source>Version %1
Studio %2 %3
Qt %4, Qt WebEngine %5 (Chromium %6)</source>
        <translation>Versión %1
Studio %2 %3
Qt %4, Qt WebEngine %5 (Chromium %6)</translation>
    </message>
    <message>
        <source>(built in)</source>
        <translation>(integrado)</translation>
    </message>
    <message>
        <source>(installed update)</source>
        <translation>(actualización instalada)</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>Aceptar</translation>
    </message>
    <message>
        <source>Connecting to %1…</source>
        <translation>Conectando con %1…</translation>
    </message>
    <message>
        <source>The log on %1 could not be read: %2</source>
        <translation>No se pudo leer el registro de %1: %2</translation>
    </message>
    <message>
        <source>Version %1
Studio %2 on %3 (host program %4)
Qt %5, Qt WebEngine %6 (Chromium %7)</source>
        <translation>Versión %1
Studio %2 en %3 (programa del host %4)
Qt %5, Qt WebEngine %6 (Chromium %7)</translation>
    </message>
    <message>
        <source>Cannot connect to “%1”</source>
        <translation>No se puede conectar con «%1»</translation>
    </message>
    <message>
        <source>Stopping the studio on %1 ends the run.</source>
        <translation>Detener el estudio en %1 termina la ejecución.</translation>
    </message>
    <message>
        <source>Stop anyway?</source>
        <translation>¿Detener de todos modos?</translation>
    </message>
    <message>
        <source>Stop Studio</source>
        <translation>Detener el estudio</translation>
    </message>
    <message>
        <source>Starting on %1…</source>
        <translation>Iniciando en %1…</translation>
    </message>
    <message>
        <source>Studio stopped on %1: %2</source>
        <translation>El estudio se detuvo en %1: %2</translation>
    </message>
    <message>
        <source>Studio stopped on %1.</source>
        <translation>El estudio se detuvo en %1.</translation>
    </message>
    <message>
        <source>The host “%1” is not known. Check its name, or its Host entry in ~/.ssh/config.</source>
        <translation>El host «%1» no se conoce. Compruebe su nombre o su entrada Host en ~/.ssh/config.</translation>
    </message>
    <message>
        <source>%1 cannot be reached. Check that it is on and on the network, and that its SSH server runs.</source>
        <translation>No se puede llegar a %1. Compruebe que está encendido y en la red, y que su servidor SSH se ejecuta.</translation>
    </message>
    <message>
        <source>%1 did not answer within %2 seconds.</source>
        <translation>%1 no respondió en %2 segundos.</translation>
    </message>
    <message>
        <source>%1 refused your SSH keys. Set up a key with ssh-copy-id %1, or add it to your SSH agent.</source>
        <translation>%1 rechazó sus claves SSH. Configure una clave con ssh-copy-id %1 o añádala a su agente SSH.</translation>
    </message>
    <message>
        <source>The host program on %1 speaks another version. Install the same version of Tavlo Studio there as here.</source>
        <translation>El programa del host en %1 habla otra versión. Instale allí la misma versión de Tavlo Studio que aquí.</translation>
    </message>
    <message>
        <source>%1 refused to forward the studio&apos;s port. Check AllowTcpForwarding in its SSH server&apos;s configuration.</source>
        <translation>%1 rechazó reenviar el puerto del estudio. Compruebe AllowTcpForwarding en la configuración de su servidor SSH.</translation>
    </message>
    <message>
        <source>ssh was not found. Install OpenSSH&apos;s client.</source>
        <translation>No se encontró ssh. Instale el cliente de OpenSSH.</translation>
    </message>
    <message>
        <source>Could not connect to %1.</source>
        <translation>No se pudo conectar con %1.</translation>
    </message>
    <message>
        <source>ssh said: %1</source>
        <translation>ssh dijo: %1</translation>
    </message>
    <message>
        <source>Reading the key of %1…</source>
        <translation>Leyendo la clave de %1…</translation>
    </message>
    <message>
        <source>The key of %1 is not known yet, and could not be read: %2</source>
        <translation>La clave de %1 aún no se conoce y no se pudo leer: %2</translation>
    </message>
    <message>
        <source>Trust the key of %1?</source>
        <translation>¿Confiar en la clave de %1?</translation>
    </message>
    <message>
        <source>Trust and Connect</source>
        <translation>Confiar y conectar</translation>
    </message>
    <message>
        <source>The key could not be added: %1</source>
        <translation>No se pudo añadir la clave: %1</translation>
    </message>
    <message>
        <source>Not connected: the key of %1 was not trusted.</source>
        <translation>Sin conexión: no se confió en la clave de %1.</translation>
    </message>
    <message>
        <source>Could not save the invite token on %1</source>
        <translation>No se pudo guardar el token de invitación en %1</translation>
    </message>
    <message>
        <source>Connecting to %1 ends the run here.</source>
        <translation>Conectar con %1 termina la ejecución aquí.</translation>
    </message>
    <message>
        <source>Connect anyway?</source>
        <translation>¿Conectar de todos modos?</translation>
    </message>
    <message>
        <source>Connect</source>
        <translation>Conectar</translation>
    </message>
    <message>
        <source>The key of %1 has changed since you last connected. This can mean that someone is intercepting the connection, or that the host was set up again. Nothing was sent. Ask the host&apos;s administrator; once you know the new key is right, remove the old one with %2 and connect again.</source>
        <translation>La clave de %1 ha cambiado desde la última conexión. Puede significar que alguien está interceptando la conexión, o que el host se ha vuelto a instalar. No se ha enviado nada. Pregunte al administrador del host; cuando sepa que la clave nueva es la correcta, elimine la antigua con %2 y vuelva a conectar.</translation>
    </message>
    <message>
        <source>The new key&apos;s fingerprint: %1</source>
        <translation>Huella de la clave nueva: %1</translation>
    </message>
    <message>
        <source>%1 was not found on %2. ssh runs a Mac&apos;s commands with /usr/bin:/bin:/usr/sbin:/sbin on the PATH, so Homebrew&apos;s /opt/homebrew/bin and the host program&apos;s own folder are not searched. Give the host program&apos;s full path as Command on the host in Connect to Host…, such as %3.</source>
        <translation>No se encontró %1 en %2. ssh ejecuta las órdenes de un Mac con /usr/bin:/bin:/usr/sbin:/sbin como PATH, así que no se busca en /opt/homebrew/bin de Homebrew ni en la carpeta del programa del host. Indique la ruta completa del programa del host como «Orden en el host» en «Conectar con un host…», por ejemplo %3.</translation>
    </message>
    <message>
        <source>%1 was not found on %2. ssh runs it without reading ~/.profile, so a folder added to PATH there (such as ~/bin) is not searched. Install the Tavlo Studio package there, or give the command&apos;s full path as Command on the host in Connect to Host…</source>
        <translation>No se encontró %1 en %2. ssh lo ejecuta sin leer ~/.profile, así que una carpeta añadida allí al PATH (como ~/bin) no se busca. Instale allí el paquete de Tavlo Studio, o indique la ruta completa de la orden como «Orden en el host» en «Conectar con un host…»</translation>
    </message>
    <message>
        <source>Not connected: the login was cancelled.</source>
        <translation>Sin conexión: se canceló el inicio de sesión.</translation>
    </message>
    <message>
        <source>It is trusted until you quit: your SSH configuration keeps no host keys for %1.</source>
        <translation>Se confía en ella hasta que salga: su configuración de SSH no guarda claves de host para %1.</translation>
    </message>
    <message>
        <source>Trusting it adds it to %1.</source>
        <translation>Si confía en ella, se añade a %1.</translation>
    </message>
    <message>
        <source>Reconnecting to %1 waits for your login.</source>
        <translation>La reconexión con %1 espera su inicio de sesión.</translation>
    </message>
    <message>
        <source>The studio on %1 runs with another invite token.</source>
        <translation>El estudio en %1 usa otro token de invitación.</translation>
    </message>
    <message>
        <source>The studio on %1 has an invite token of its own.</source>
        <translation>El estudio en %1 tiene su propio token de invitación.</translation>
    </message>
    <message>
        <source>The studio on %1 runs with another invite token. Giving it yours restarts it there.</source>
        <translation>El estudio en %1 usa otro token de invitación. Darle el suyo lo reinicia allí.</translation>
    </message>
    <message>
        <source>A test is running: the restart ends the run.</source>
        <translation>Hay una prueba en curso: el reinicio la termina.</translation>
    </message>
    <message>
        <source>Give your invite token to %1?</source>
        <translation>¿Dar su token de invitación a %1?</translation>
    </message>
    <message>
        <source>Give Token</source>
        <translation>Dar token</translation>
    </message>
    <message>
        <source>The host program on %1 ended.</source>
        <translation>El programa del host en %1 terminó.</translation>
    </message>
    <message>
        <source>Give the host an invite token first: it is needed to get updates.</source>
        <translation>Primero dé un token de invitación al host: se necesita para obtener actualizaciones.</translation>
    </message>
    <message>
        <source>%1 did not accept the password. Connect again to type it once more.</source>
        <translation>%1 no aceptó la contraseña. Vuelva a conectarse para escribirla otra vez.</translation>
    </message>
    <message>
        <source>The passphrase of your SSH key was not accepted. Connect again to type it once more.</source>
        <translation>No se aceptó la frase de contraseña de su clave SSH. Vuelva a conectarse para escribirla otra vez.</translation>
    </message>
    <message>
        <source>%1 did not accept the code. Connect again to type a new one.</source>
        <translation>%1 no aceptó el código. Vuelva a conectarse para escribir uno nuevo.</translation>
    </message>
    <message>
        <source>The command on %1 ended at once, with exit status %2. Check Command on the host in Connect to Host…</source>
        <translation>La orden en %1 terminó enseguida, con el estado de salida %2. Revise «Orden en el host» en «Conectar con un host…»</translation>
    </message>
    <message>
        <source>Its last line of output: %1</source>
        <translation>Su última línea de salida: %1</translation>
    </message>
    <message>
        <source>The command on %1 sent a line too long to be a host program&apos;s. Check Command on the host in Connect to Host…</source>
        <translation>La orden en %1 envió una línea demasiado larga para ser de un programa de host. Revise «Orden en el host» en «Conectar con un host…»</translation>
    </message>
    <message>
        <source>ssh does not know the key of %1. Check that its fingerprint is the one the host&apos;s administrator gave you:

%2

%3</source>
        <translation>ssh no conoce la clave de %1. Compruebe que su huella es la que le dio la administración del host:

%2

%3</translation>
    </message>
    <message>
        <source>Tavlo Studio runs Studio with Node.js %1 or newer at %2, which does not run. Install Node.js %1 or newer (the nodejs package), then open Tavlo Studio again.</source>
        <translation>Tavlo Studio ejecuta Studio con Node.js %1 o posterior en %2, que no funciona. Instale Node.js %1 o posterior (el paquete nodejs) y vuelva a abrir Tavlo Studio.</translation>
    </message>
    <message>
        <source>Tavlo Studio runs Studio with Node.js %1 or newer at %2, which is version %3. Install Node.js %1 or newer (the nodejs package), then open Tavlo Studio again.</source>
        <translation>Tavlo Studio ejecuta Studio con Node.js %1 o posterior en %2, que tiene la versión %3. Instale Node.js %1 o posterior (el paquete nodejs) y vuelva a abrir Tavlo Studio.</translation>
    </message>
    <message>
        <source>Tavlo Studio runs tests on the iOS Simulator, which comes with Xcode. Install Xcode from the App Store, open it once to finish setup, then open Tavlo Studio again.</source>
        <translation>Tavlo Studio ejecuta las pruebas en el simulador de iOS, que viene con Xcode. Instale Xcode desde la App Store, ábralo una vez para terminar la configuración y vuelva a abrir Tavlo Studio.</translation>
    </message>
    <message>
        <source>The simulator list did not answer within %1 seconds.</source>
        <translation>La lista de simuladores no respondió en %1 segundos.</translation>
    </message>
    <message>
        <source>The simulator pool tool did not finish within %1 seconds.</source>
        <translation>La herramienta del grupo de simuladores no terminó en %1 segundos.</translation>
    </message>
    <message>
        <source>The simulator pool tool failed without saying why.</source>
        <translation>La herramienta del grupo de simuladores falló sin decir por qué.</translation>
    </message>
</context>
<context>
    <name>tavlo::StudioPage</name>
    <message>
        <source>The request timed out.</source>
        <translation>La solicitud agotó el tiempo de espera.</translation>
    </message>
    <message>
        <source>Tavlo Studio</source>
        <translation>Tavlo Studio</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>Aceptar</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Cancelar</translation>
    </message>
</context>
<context>
    <name>tavlo::StudioView</name>
    <message>
        <source>Inspect</source>
        <translation>Inspeccionar</translation>
    </message>
    <message>
        <source>Tavlo Studio: Developer Tools</source>
        <translation>Tavlo Studio: herramientas de desarrollo</translation>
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
        <translation>Iniciando…</translation>
    </message>
    <message>
        <source>Reload Page</source>
        <translation>Recargar la página</translation>
    </message>
    <message>
        <source>Restart Studio</source>
        <translation>Reiniciar Studio</translation>
    </message>
    <message>
        <source>Show Log</source>
        <translation>Mostrar el registro</translation>
    </message>
    <message>
        <source>Invite Token…</source>
        <translation>Token de invitación…</translation>
    </message>
    <message>
        <source>Restart to Update</source>
        <translation>Reiniciar para actualizar</translation>
    </message>
    <message>
        <source>Dismiss</source>
        <translation>Descartar</translation>
    </message>
    <message>
        <source>Copy Diagnostics</source>
        <translation>Copiar el diagnóstico</translation>
    </message>
    <message>
        <source>Tavlo Studio quit unexpectedly last time.</source>
        <translation>Tavlo Studio se cerró de forma inesperada la última vez.</translation>
    </message>
    <message>
        <source>It ended with %1.</source>
        <translation>Terminó con %1.</translation>
    </message>
    <message>
        <source>Saved %1.</source>
        <translation>%1 guardado.</translation>
    </message>
    <message>
        <source>Could not save %1: the page could not be printed.</source>
        <translation>No se pudo guardar %1: no se pudo imprimir la página.</translation>
    </message>
    <message>
        <source>Try Again</source>
        <translation>Reintentar</translation>
    </message>
    <message>
        <source>Start Studio</source>
        <translation>Iniciar Studio</translation>
    </message>
    <message>
        <source>Exit Full Screen</source>
        <translation>Salir de pantalla completa</translation>
    </message>
    <message>
        <source>Enter Full Screen</source>
        <translation>Pantalla completa</translation>
    </message>
    <message>
        <source>This Computer</source>
        <translation>Este ordenador</translation>
    </message>
    <message>
        <source>Run the studio on this computer instead</source>
        <translation>Ejecutar el estudio en este ordenador</translation>
    </message>
    <message>
        <source>Reconnecting to %1…</source>
        <translation>Volviendo a conectar con %1…</translation>
    </message>
    <message>
        <source>%1; trying again…</source>
        <translation>%1; reintentando…</translation>
    </message>
    <message>
        <source>%1; the next try in %2 s.</source>
        <translation>%1; próximo intento en %2 s.</translation>
    </message>
    <message>
        <source>Try Now</source>
        <translation>Intentar ahora</translation>
    </message>
    <message>
        <source>Try to reconnect now, without waiting</source>
        <translation>Intentar reconectar ahora, sin esperar</translation>
    </message>
</context>
<context>
    <name>tavlo::SystemInhibitor</name>
    <message>
        <source>A test is running in Tavlo Studio.</source>
        <translation>Hay una prueba en curso en Tavlo Studio.</translation>
    </message>
    <message>
        <source>A test is running.</source>
        <translation>Hay una prueba en curso.</translation>
    </message>
</context>
<context>
    <name>tavlo::UpdateChecker</name>
    <message>
        <source>The updater did not answer within %1 seconds.</source>
        <translation>El actualizador no respondió en %1 segundos.</translation>
    </message>
</context>
</TS>
