// SPDX-License-Identifier: ISC
"use strict";

// Every text that comes from a file or from the server is set with
// textContent, never parsed as HTML. Every URL is relative, so that the page
// works wherever a proxy serves it.
(function () {
  // The words of the page. The server's own words (its detail of each
  // verdict) stay English and are shown among the technical details.
  const STRINGS = {
    en: {
      name: "English",
      title: "Check a flight log",
      language: "Language",
      intro: "Choose or drop one or more IGC logs written by a PEL recorder. Each log is checked against the keys " +
        "built into this server and then dropped: nothing is kept.",
      choose: "Logs to check",
      chooseFolder: "or a folder of them",
      introSingle: "Choose or drop one or more IGC logs written by a PEL recorder, or a folder of them. Each log is " +
        "checked in this page, against the keys built into it: no log leaves this device, and the page works " +
        "offline.",
      noWebAssembly: "This browser cannot run WebAssembly, which this page needs to check the logs: open it in " +
        "another browser, or use vali-pelmora on a computer.",
      noChecker: function (why) {
        return "This page's checker could not start (" + why + "): open it in another browser, or use vali-pelmora " +
          "on a computer.";
      },
      toServer: "This browser cannot check the logs itself: each log you choose will be sent to the server, " +
        "checked there and dropped.",
      folderUnread: function (name, why) {
        return "This browser did not let the page read the folder " + name + " (" + why + "): choose it with the " +
          "folder button above instead.";
      },
      folderEmpty: function (name) {
        return "The folder " + name + " holds no .igc log, or this browser did not let the page see into it: " +
          "choose it with the folder button above instead.";
      },
      firstProblem: "Go to the first problem",
      sameAs: function (path) { return "The same flight as " + path + ", handed in earlier in this batch."; },
      introHere: "Choose or drop one or more IGC logs written by a PEL recorder. Each log is checked in this " +
        "browser, against the keys built into this server: it does not leave this device.",
      where: "Where to check",
      here: "In this browser: the logs do not leave this device",
      onServer: "On the server: each log is sent to it, checked and dropped",
      drop: "or drop them anywhere on this page",
      limit: function (size) { return "; up to " + size + " each"; },
      demonstration: "This build holds only a demonstration key: it accepts the example logs and no real " +
        "recorder's log.",
      show: "Show",
      filters: {
        all: "All", problems: "Problems only", failed: "Failed", other: "Not checked",
        unchecked: "Could not check", valid: "Valid",
      },
      orderChosen: "Order chosen",
      save: "Save as CSV",
      clear: "Clear the results",
      retry: "Retry",
      file: "File",
      verdict: "Verdict",
      meaning: "What it means",
      captionSorted: "Results, problems first",
      captionChosen: "Results, in the order the logs were chosen",
      noneShown: "No result matches this choice.",
      logs: function (n) { return n === 1 ? "1 log" : n + " logs"; },
      checking: function (logs) { return "Checking " + logs + "."; },
      counted: function (done, total) { return done + " of " + total + " checked"; },
      checked: function (n, logs, parts) { return "Checked " + logs + ": " + parts + "."; },
      tally: {
        failed: function (n) { return n + " failed"; },
        other: function (n) { return n + " not checked"; },
        unchecked: function (n) { return n + " could not be checked"; },
        valid: function (n) { return n + " valid"; },
      },
      verdicts: {
        valid: "VALID", failed: "FAILED", other: "NOT CHECKED", unchecked: "COULD NOT CHECK",
        waiting: "waiting", uploading: "uploading", checking: "checking",
      },
      uploadingFile: function (name) { return "uploading " + name; },
      byte: function (n) { return n === 1 ? "1 byte" : n + " bytes"; },
      kb: "KB",
      mb: "MB",
      words: {
        "valid": "The log is as the recorder wrote it.",
        "other-maker": function (maker) {
          return "A log of another maker (" + maker + "): this page checks only PEL logs.";
        },
        "cannot-open": "The file could not be opened.",
        "read-error": "The file could not be read to its end.",
        "bad-g-record": "The recorder's signature at the end of the log is damaged.",
        "no-signature": "The log has no recorder's signature: a program wrote or converted it.",
        "short-signature": "The recorder's signature at the end of the log is cut short.",
        "wrong-key": "The log is signed with a key this build does not hold, or its signature was changed.",
        "digestinfo": "The signature is not one a recorder makes.",
        "extra-payload": "The signature is not one a recorder makes.",
        "bad-payload": "The signature is not one a recorder makes.",
        "content-changed": "The log was changed after the recorder signed it.",
        "content-appended": "Lines were added to the log after the recorder signed it.",
        "internal-error": "The check itself failed.",
        "unknown": "The log failed the check.",
        "empty": "The file is empty.",
        "zip": "The file is a ZIP archive, not a log.",
        "utf8-bom": "An editor saved the file: it starts with a mark that a recorder never writes.",
        "utf16": "An editor saved the file as UTF-16 text; a log is plain ASCII.",
        "network": "The server could not be reached.",
        "unreadable": function (why) { return "This browser could not read the file (" + why + ")."; },
        "no-checker": "This page's checker could not start.",
        "too-large": function (size, most) {
          return "The file is " + size + ", larger than the " + most + " this server accepts.";
        },
        "too-large-any": function (size) { return "The file is " + size + ", larger than this server accepts."; },
        "refused": function (status) { return "The server did not check the file (status " + status + ")."; },
      },
      advice: {
        "other-maker": "Check it with that maker's validator.",
        "cannot-open": "Choose the file again.",
        "read-error": "Copy the log to this device and choose it again.",
        "bad-g-record": "Download the log from the recorder again.",
        "no-signature": "Submit the file that the recorder wrote.",
        "short-signature": "Download the log from the recorder again.",
        "wrong-key": "Download the log from the recorder again; if it fails the same way, show it to the organiser.",
        "wrong-key-demonstration": "This build checks only the example logs, so a real recorder's log always " +
          "reads so here: check it with a build that holds the makers' keys.",
        "digestinfo": "Show the file to the organiser, and download the log from the recorder again.",
        "extra-payload": "Show the file to the organiser, and download the log from the recorder again.",
        "bad-payload": "Show the file to the organiser, and download the log from the recorder again.",
        "content-changed": "Download the log from the recorder again.",
        "content-appended": "Submit the file as the recorder wrote it.",
        "internal-error": "Retry; if it fails the same way, tell this server's administrator.",
        "empty": "Download the log from the recorder again.",
        "zip": "Unpack the archive and choose the .igc log inside it.",
        "utf8-bom": "Submit the file as the recorder wrote it, not as an editor saved it.",
        "utf16": "Submit the file as the recorder wrote it, not as an editor saved it.",
        "network": "Check the connection, then retry.",
        "unreadable": "Retry; if it fails again, choose the file with the buttons above, or copy it to this device " +
          "first.",
        "no-checker": "Open the page in another browser, or use vali-pelmora on a computer.",
        "too-large": "Check that this is the flight log: a log is seldom this large.",
        "refused": "Retry in a moment.",
      },
      notVouched: "Not vouched for, as the log did not pass:",
      notVouchedUnchecked: "Not vouched for, as the log was not checked:",
      details: "Technical details",
      detailNames: {
        detail: "Checker's words", reason: "Reason", if_checked: "Found, had it been checked", line: "Line", maker: "Maker",
        recorder: "Recorder", key: "Key", signed_sha1: "SHA-1 digest of the signed content", same_as: "Same flight as",
      },
      version: function (version) { return "vali-pelmora-server " + version; },
      moduleVersion: function (version, libcrypto) { return "vali-pelmora " + version + ", with " + libcrypto; },
      keys: "Built-in keys",
      key: function (name, sha256) { return "key " + name + ", SHA-256 " + sha256; },
    },
    de: {
      name: "Deutsch",
      title: "Flugaufzeichnung prüfen",
      language: "Sprache",
      intro: "Wählen Sie eine oder mehrere IGC-Aufzeichnungen eines PEL-Loggers, oder ziehen Sie sie hierher. Jede " +
        "wird mit den Schlüsseln dieses Servers geprüft und danach verworfen: nichts wird gespeichert.",
      choose: "Zu prüfende Aufzeichnungen",
      chooseFolder: "oder einen Ordner davon",
      introSingle: "Wählen Sie eine oder mehrere IGC-Aufzeichnungen eines PEL-Loggers oder einen Ordner davon, oder " +
        "ziehen Sie sie hierher. Jede wird in dieser Seite mit den Schlüsseln darin geprüft: keine Aufzeichnung " +
        "verlässt dieses Gerät, und die Seite funktioniert ohne Netz.",
      noWebAssembly: "Dieser Browser kann kein WebAssembly ausführen, das diese Seite zum Prüfen braucht: öffnen " +
        "Sie sie in einem anderen Browser, oder nutzen Sie vali-pelmora auf einem Computer.",
      noChecker: function (why) {
        return "Der Prüfer dieser Seite ließ sich nicht starten (" + why + "): öffnen Sie sie in einem anderen " +
          "Browser, oder nutzen Sie vali-pelmora auf einem Computer.";
      },
      toServer: "Dieser Browser kann die Aufzeichnungen nicht selbst prüfen: jede gewählte Aufzeichnung wird dem " +
        "Server gesendet, dort geprüft und verworfen.",
      folderUnread: function (name, why) {
        return "Dieser Browser ließ die Seite den Ordner " + name + " nicht lesen (" + why + "): wählen Sie ihn " +
          "stattdessen mit der Ordner-Schaltfläche oben.";
      },
      folderEmpty: function (name) {
        return "Der Ordner " + name + " enthält keine .igc-Aufzeichnung, oder dieser Browser ließ die Seite nicht " +
          "hineinsehen: wählen Sie ihn stattdessen mit der Ordner-Schaltfläche oben.";
      },
      firstProblem: "Zum ersten Problem",
      sameAs: function (path) { return "Derselbe Flug wie " + path + ", früher in diesem Stapel eingereicht."; },
      introHere: "Wählen Sie eine oder mehrere IGC-Aufzeichnungen eines PEL-Loggers, oder ziehen Sie sie hierher. " +
        "Jede wird in diesem Browser mit den Schlüsseln dieses Servers geprüft: sie verlässt dieses Gerät nicht.",
      where: "Wo geprüft wird",
      here: "In diesem Browser: die Aufzeichnungen verlassen dieses Gerät nicht",
      onServer: "Auf dem Server: jede Aufzeichnung wird ihm gesendet, geprüft und verworfen",
      drop: "oder ziehen Sie sie irgendwo auf diese Seite",
      limit: function (size) { return "; bis " + size + " je Datei"; },
      demonstration: "Diese Ausgabe enthält nur einen Vorführschlüssel: Sie nimmt die Beispielaufzeichnungen an " +
        "und keine Aufzeichnung eines echten Loggers.",
      show: "Zeigen",
      filters: {
        all: "Alle", problems: "Nur Probleme", failed: "Durchgefallen", other: "Nicht geprüft",
        unchecked: "Nicht prüfbar", valid: "Gültig",
      },
      orderChosen: "Gewählte Reihenfolge",
      save: "Als CSV speichern",
      clear: "Ergebnisse löschen",
      retry: "Erneut versuchen",
      file: "Datei",
      verdict: "Ergebnis",
      meaning: "Bedeutung",
      captionSorted: "Ergebnisse, Probleme zuerst",
      captionChosen: "Ergebnisse in der gewählten Reihenfolge",
      noneShown: "Kein Ergebnis passt zu dieser Auswahl.",
      logs: function (n) { return n === 1 ? "1 Aufzeichnung" : n + " Aufzeichnungen"; },
      checking: function (logs) { return "Prüfe " + logs + "."; },
      counted: function (done, total) { return done + " von " + total + " geprüft"; },
      checked: function (n, logs, parts) { return logs + " geprüft: " + parts + "."; },
      tally: {
        failed: function (n) { return n + " durchgefallen"; },
        other: function (n) { return n + " nicht geprüft"; },
        unchecked: function (n) { return n + " nicht prüfbar"; },
        valid: function (n) { return n + " gültig"; },
      },
      verdicts: {
        valid: "GÜLTIG", failed: "DURCHGEFALLEN", other: "NICHT GEPRÜFT", unchecked: "NICHT PRÜFBAR",
        waiting: "wartet", uploading: "wird gesendet", checking: "wird geprüft",
      },
      uploadingFile: function (name) { return "sende " + name; },
      byte: function (n) { return n + " Byte"; },
      kb: "KB",
      mb: "MB",
      words: {
        "valid": "Die Aufzeichnung ist so, wie der Logger sie schrieb.",
        "other-maker": function (maker) {
          return "Eine Aufzeichnung eines anderen Herstellers (" + maker + "): diese Seite prüft nur " +
            "PEL-Aufzeichnungen.";
        },
        "cannot-open": "Die Datei ließ sich nicht öffnen.",
        "read-error": "Die Datei ließ sich nicht bis zum Ende lesen.",
        "bad-g-record": "Die Signatur des Loggers am Ende der Aufzeichnung ist beschädigt.",
        "no-signature": "Die Aufzeichnung trägt keine Signatur eines Loggers: eine Software hat sie geschrieben oder " +
          "umgewandelt.",
        "short-signature": "Die Signatur des Loggers am Ende der Aufzeichnung ist abgeschnitten.",
        "wrong-key": "Die Aufzeichnung ist mit einem Schlüssel signiert, den diese Ausgabe nicht enthält, oder " +
          "ihre Signatur wurde verändert.",
        "digestinfo": "Die Signatur ist keine, wie ein Logger sie erzeugt.",
        "extra-payload": "Die Signatur ist keine, wie ein Logger sie erzeugt.",
        "bad-payload": "Die Signatur ist keine, wie ein Logger sie erzeugt.",
        "content-changed": "Die Aufzeichnung wurde verändert, nachdem der Logger sie signiert hatte.",
        "content-appended": "Nach der Signatur des Loggers wurden Zeilen angefügt.",
        "internal-error": "Die Prüfung selbst ist gescheitert.",
        "unknown": "Die Aufzeichnung hat die Prüfung nicht bestanden.",
        "empty": "Die Datei ist leer.",
        "zip": "Die Datei ist ein ZIP-Archiv, keine Aufzeichnung.",
        "utf8-bom": "Ein Editor hat die Datei gespeichert: sie beginnt mit einer Marke, die kein Logger schreibt.",
        "utf16": "Ein Editor hat die Datei als UTF-16-Text gespeichert; eine Aufzeichnung ist reines ASCII.",
        "network": "Der Server war nicht erreichbar.",
        "unreadable": function (why) { return "Dieser Browser konnte die Datei nicht lesen (" + why + ")."; },
        "no-checker": "Der Prüfer dieser Seite ließ sich nicht starten.",
        "too-large": function (size, most) {
          return "Die Datei ist " + size + " groß, mehr als die " + most + ", die dieser Server annimmt.";
        },
        "too-large-any": function (size) {
          return "Die Datei ist " + size + " groß, mehr als dieser Server annimmt.";
        },
        "refused": function (status) { return "Der Server hat die Datei nicht geprüft (Status " + status + ")."; },
      },
      advice: {
        "other-maker": "Prüfen Sie sie mit dem Prüfprogramm dieses Herstellers.",
        "cannot-open": "Wählen Sie die Datei noch einmal.",
        "read-error": "Kopieren Sie die Aufzeichnung auf dieses Gerät und wählen Sie sie erneut.",
        "bad-g-record": "Laden Sie die Aufzeichnung noch einmal vom Logger.",
        "no-signature": "Reichen Sie die Datei ein, die der Logger geschrieben hat.",
        "short-signature": "Laden Sie die Aufzeichnung noch einmal vom Logger.",
        "wrong-key": "Laden Sie die Aufzeichnung noch einmal vom Logger; scheitert sie wieder, zeigen Sie sie der " +
          "Wettbewerbsleitung.",
        "wrong-key-demonstration": "Diese Ausgabe prüft nur die Beispielaufzeichnungen, daher liest sich die " +
          "Aufzeichnung eines echten Loggers hier immer so: prüfen Sie sie mit einer Ausgabe, die die Schlüssel " +
          "der Hersteller enthält.",
        "digestinfo": "Zeigen Sie die Datei der Wettbewerbsleitung und laden Sie die Aufzeichnung noch einmal vom " +
          "Logger.",
        "extra-payload": "Zeigen Sie die Datei der Wettbewerbsleitung und laden Sie die Aufzeichnung noch einmal " +
          "vom Logger.",
        "bad-payload": "Zeigen Sie die Datei der Wettbewerbsleitung und laden Sie die Aufzeichnung noch einmal vom " +
          "Logger.",
        "content-changed": "Laden Sie die Aufzeichnung noch einmal vom Logger.",
        "content-appended": "Reichen Sie die Datei so ein, wie der Logger sie geschrieben hat.",
        "internal-error": "Versuchen Sie es erneut; scheitert es wieder, sagen Sie es dem Betreiber dieses Servers.",
        "empty": "Laden Sie die Aufzeichnung noch einmal vom Logger.",
        "zip": "Entpacken Sie das Archiv und wählen Sie die .igc-Aufzeichnung darin.",
        "utf8-bom": "Reichen Sie die Datei so ein, wie der Logger sie schrieb, nicht wie ein Editor sie speicherte.",
        "utf16": "Reichen Sie die Datei so ein, wie der Logger sie schrieb, nicht wie ein Editor sie speicherte.",
        "network": "Prüfen Sie die Verbindung und versuchen Sie es erneut.",
        "unreadable": "Versuchen Sie es erneut; scheitert es wieder, wählen Sie die Datei mit den Schaltflächen " +
          "oben, oder kopieren Sie sie zuerst auf dieses Gerät.",
        "no-checker": "Öffnen Sie die Seite in einem anderen Browser, oder nutzen Sie vali-pelmora auf einem Computer.",
        "too-large": "Prüfen Sie, ob dies die Flugaufzeichnung ist: eine Aufzeichnung ist selten so groß.",
        "refused": "Versuchen Sie es gleich noch einmal.",
      },
      notVouched: "Nicht verbürgt, da die Aufzeichnung nicht bestanden hat:",
      notVouchedUnchecked: "Nicht verbürgt, da die Aufzeichnung nicht geprüft wurde:",
      details: "Technische Einzelheiten",
      detailNames: {
        detail: "Worte des Prüfers", reason: "Grund", if_checked: "Befund, wäre sie geprüft worden", line: "Zeile", maker: "Hersteller",
        recorder: "Logger", key: "Schlüssel", signed_sha1: "SHA-1-Prüfsumme des signierten Inhalts",
        same_as: "Derselbe Flug wie",
      },
      version: function (version) { return "vali-pelmora-server " + version; },
      moduleVersion: function (version, libcrypto) { return "vali-pelmora " + version + ", mit " + libcrypto; },
      keys: "Eingebaute Schlüssel",
      key: function (name, sha256) { return "Schlüssel " + name + ", SHA-256 " + sha256; },
    },
    fr: {
      name: "Français",
      title: "Vérifier un enregistrement de vol",
      language: "Langue",
      intro: "Choisissez ou déposez un ou plusieurs enregistrements IGC écrits par un enregistreur PEL. Chacun est " +
        "vérifié avec les clés de ce serveur puis oublié : rien n'est conservé.",
      choose: "Enregistrements à vérifier",
      chooseFolder: "ou un dossier qui les contient",
      introSingle: "Choisissez ou déposez un ou plusieurs enregistrements IGC écrits par un enregistreur PEL, ou un " +
        "dossier qui les contient. Chacun est vérifié dans cette page, avec les clés qu'elle contient : aucun " +
        "enregistrement ne quitte cet appareil, et la page fonctionne hors ligne.",
      noWebAssembly: "Ce navigateur ne peut pas exécuter WebAssembly, nécessaire à cette page pour vérifier les " +
        "enregistrements : ouvrez-la dans un autre navigateur, ou utilisez vali-pelmora sur un ordinateur.",
      noChecker: function (why) {
        return "Le vérificateur de cette page n'a pas pu démarrer (" + why + ") : ouvrez-la dans un autre " +
          "navigateur, ou utilisez vali-pelmora sur un ordinateur.";
      },
      toServer: "Ce navigateur ne peut pas vérifier les enregistrements lui-même : chaque enregistrement choisi sera " +
        "envoyé au serveur, vérifié puis oublié.",
      folderUnread: function (name, why) {
        return "Ce navigateur n'a pas laissé la page lire le dossier " + name + " (" + why + ") : choisissez-le " +
          "plutôt avec le bouton de dossier ci-dessus.";
      },
      folderEmpty: function (name) {
        return "Le dossier " + name + " ne contient aucun enregistrement .igc, ou ce navigateur n'a pas laissé la " +
          "page y regarder : choisissez-le plutôt avec le bouton de dossier ci-dessus.";
      },
      firstProblem: "Aller au premier problème",
      sameAs: function (path) { return "Le même vol que " + path + ", remis plus tôt dans ce lot."; },
      introHere: "Choisissez ou déposez un ou plusieurs enregistrements IGC écrits par un enregistreur PEL. Chacun " +
        "est vérifié dans ce navigateur avec les clés de ce serveur : il ne quitte pas cet appareil.",
      where: "Où vérifier",
      here: "Dans ce navigateur : les enregistrements ne quittent pas cet appareil",
      onServer: "Sur le serveur : chaque enregistrement lui est envoyé, vérifié puis oublié",
      drop: "ou déposez-les n'importe où sur cette page",
      limit: function (size) { return " ; jusqu'à " + size + " chacun"; },
      demonstration: "Cette version ne contient qu'une clé de démonstration : elle accepte les enregistrements " +
        "d'exemple et aucun enregistrement d'un véritable enregistreur.",
      show: "Afficher",
      filters: {
        all: "Tout", problems: "Problèmes seulement", failed: "Refusés", other: "Non vérifiés",
        unchecked: "Vérification impossible", valid: "Valides",
      },
      orderChosen: "Ordre choisi",
      save: "Enregistrer en CSV",
      clear: "Effacer les résultats",
      retry: "Réessayer",
      file: "Fichier",
      verdict: "Verdict",
      meaning: "Ce que cela veut dire",
      captionSorted: "Résultats, problèmes en premier",
      captionChosen: "Résultats, dans l'ordre choisi",
      noneShown: "Aucun résultat ne correspond à ce choix.",
      logs: function (n) { return n === 1 ? "1 enregistrement" : n + " enregistrements"; },
      checking: function (logs) { return "Vérification de " + logs + "."; },
      counted: function (done, total) { return done + " sur " + total + " vérifiés"; },
      checked: function (n, logs, parts) {
        return logs + (n === 1 ? " vérifié : " : " vérifiés : ") + parts + ".";
      },
      tally: {
        failed: function (n) { return n + (n === 1 ? " refusé" : " refusés"); },
        other: function (n) { return n + (n === 1 ? " non vérifié" : " non vérifiés"); },
        unchecked: function (n) { return n + " impossible" + (n === 1 ? "" : "s") + " à vérifier"; },
        valid: function (n) { return n + (n === 1 ? " valide" : " valides"); },
      },
      verdicts: {
        valid: "VALIDE", failed: "REFUSÉ", other: "NON VÉRIFIÉ", unchecked: "VÉRIFICATION IMPOSSIBLE",
        waiting: "en attente", uploading: "envoi", checking: "vérification",
      },
      uploadingFile: function (name) { return "envoi de " + name; },
      byte: function (n) { return n + (n === 1 ? " octet" : " octets"); },
      kb: "Ko",
      mb: "Mo",
      words: {
        "valid": "L'enregistrement est tel que l'enregistreur l'a écrit.",
        "other-maker": function (maker) {
          return "Un enregistrement d'un autre fabricant (" + maker + ") : cette page ne vérifie que ceux de PEL.";
        },
        "cannot-open": "Le fichier n'a pas pu être ouvert.",
        "read-error": "Le fichier n'a pas pu être lu jusqu'au bout.",
        "bad-g-record": "La signature de l'enregistreur, à la fin du fichier, est abîmée.",
        "no-signature": "L'enregistrement ne porte pas de signature d'enregistreur : un programme l'a écrit ou " +
          "converti.",
        "short-signature": "La signature de l'enregistreur, à la fin du fichier, est tronquée.",
        "wrong-key": "L'enregistrement est signé avec une clé que cette version ne contient pas, ou sa signature a " +
          "été modifiée.",
        "digestinfo": "La signature n'est pas de celles que fait un enregistreur.",
        "extra-payload": "La signature n'est pas de celles que fait un enregistreur.",
        "bad-payload": "La signature n'est pas de celles que fait un enregistreur.",
        "content-changed": "L'enregistrement a été modifié après sa signature par l'enregistreur.",
        "content-appended": "Des lignes ont été ajoutées après la signature de l'enregistreur.",
        "internal-error": "La vérification elle-même a échoué.",
        "unknown": "L'enregistrement n'a pas passé la vérification.",
        "empty": "Le fichier est vide.",
        "zip": "Le fichier est une archive ZIP, pas un enregistrement.",
        "utf8-bom": "Un éditeur a enregistré le fichier : il commence par une marque qu'aucun enregistreur n'écrit.",
        "utf16": "Un éditeur a enregistré le fichier en texte UTF-16 ; un enregistrement est en ASCII.",
        "network": "Le serveur n'a pas pu être joint.",
        "unreadable": function (why) { return "Ce navigateur n'a pas pu lire le fichier (" + why + ")."; },
        "no-checker": "Le vérificateur de cette page n'a pas pu démarrer.",
        "too-large": function (size, most) {
          return "Le fichier fait " + size + ", plus que les " + most + " que ce serveur accepte.";
        },
        "too-large-any": function (size) {
          return "Le fichier fait " + size + ", plus que ce serveur n'accepte.";
        },
        "refused": function (status) { return "Le serveur n'a pas vérifié le fichier (statut " + status + ")."; },
      },
      advice: {
        "other-maker": "Vérifiez-le avec le programme de ce fabricant.",
        "cannot-open": "Choisissez le fichier à nouveau.",
        "read-error": "Copiez l'enregistrement sur cet appareil et choisissez-le à nouveau.",
        "bad-g-record": "Téléchargez à nouveau l'enregistrement depuis l'enregistreur.",
        "no-signature": "Soumettez le fichier que l'enregistreur a écrit.",
        "short-signature": "Téléchargez à nouveau l'enregistrement depuis l'enregistreur.",
        "wrong-key": "Téléchargez à nouveau l'enregistrement depuis l'enregistreur ; s'il échoue de même, " +
          "montrez-le à l'organisateur.",
        "wrong-key-demonstration": "Cette version ne vérifie que les enregistrements d'exemple : celui d'un " +
          "véritable enregistreur se lit toujours ainsi ici. Vérifiez-le avec une version qui contient les clés " +
          "des fabricants.",
        "digestinfo": "Montrez le fichier à l'organisateur et téléchargez à nouveau l'enregistrement.",
        "extra-payload": "Montrez le fichier à l'organisateur et téléchargez à nouveau l'enregistrement.",
        "bad-payload": "Montrez le fichier à l'organisateur et téléchargez à nouveau l'enregistrement.",
        "content-changed": "Téléchargez à nouveau l'enregistrement depuis l'enregistreur.",
        "content-appended": "Soumettez le fichier tel que l'enregistreur l'a écrit.",
        "internal-error": "Réessayez ; si cela échoue de même, prévenez l'administrateur de ce serveur.",
        "empty": "Téléchargez à nouveau l'enregistrement depuis l'enregistreur.",
        "zip": "Décompressez l'archive et choisissez l'enregistrement .igc qu'elle contient.",
        "utf8-bom": "Soumettez le fichier tel que l'enregistreur l'a écrit, non tel qu'un éditeur l'a enregistré.",
        "utf16": "Soumettez le fichier tel que l'enregistreur l'a écrit, non tel qu'un éditeur l'a enregistré.",
        "network": "Vérifiez la connexion, puis réessayez.",
        "unreadable": "Réessayez ; si cela échoue encore, choisissez le fichier avec les boutons ci-dessus, ou " +
          "copiez-le d'abord sur cet appareil.",
        "no-checker": "Ouvrez la page dans un autre navigateur, ou utilisez vali-pelmora sur un ordinateur.",
        "too-large": "Vérifiez qu'il s'agit bien de l'enregistrement du vol : un enregistrement est rarement si " +
          "grand.",
        "refused": "Réessayez dans un instant.",
      },
      notVouched: "Non garanti, car l'enregistrement n'a pas passé la vérification :",
      notVouchedUnchecked: "Non garanti, car l'enregistrement n'a pas été vérifié :",
      details: "Détails techniques",
      detailNames: {
        detail: "Termes du vérificateur", reason: "Motif", if_checked: "Constat, si elle avait été vérifiée", line: "Ligne",
        maker: "Fabricant", recorder: "Enregistreur", key: "Clé", signed_sha1: "Empreinte SHA-1 du contenu signé",
        same_as: "Même vol que",
      },
      version: function (version) { return "vali-pelmora-server " + version; },
      moduleVersion: function (version, libcrypto) { return "vali-pelmora " + version + ", avec " + libcrypto; },
      keys: "Clés intégrées",
      key: function (name, sha256) { return "clé " + name + ", SHA-256 " + sha256; },
    },
  };
  const LANGUAGE_KEY = "vali-pelmora-language";

  const input = document.getElementById("logs");
  const zone = document.getElementById("drop-zone");
  const table = document.getElementById("results");
  const rows = document.getElementById("rows");
  const caption = document.getElementById("caption");
  const noneShown = document.getElementById("none-shown");
  const summaryBox = document.getElementById("summary");
  const actions = document.getElementById("actions");
  const status = document.getElementById("status");
  const overall = document.getElementById("overall");
  const progressBox = document.getElementById("progress");
  const counted = document.getElementById("counted");
  const filterChoice = document.getElementById("filter");
  const orderButton = document.getElementById("order");
  const languageChoice = document.getElementById("language");
  const banner = document.getElementById("demonstration");
  const limitHint = document.getElementById("limit");
  const about = document.getElementById("about");
  const intro = document.getElementById("intro");
  const whereBox = document.getElementById("where");
  const folderInput = document.getElementById("folder");
  const notice = document.getElementById("notice");
  const dropNote = document.getElementById("drop-note");
  const firstProblem = document.getElementById("first-problem");
  // The single file carries the checker's code and its module in the page
  // itself, and has no server behind it. A page opened from disk may start
  // a worker from a data: URL, not from a blob: one.
  const inlineChecker = document.getElementById("checker");
  const single = inlineChecker !== null;
  const workerUrl = single ? "data:text/javascript," + encodeURIComponent(inlineChecker.textContent) :
    document.querySelector('meta[name="vali-pelmora-worker"]').content;
  const WHERE_KEY = "vali-pelmora-where";
  // More at once would only queue in the server's threads and the browser's connections.
  const MAX_UPLOADS = 4;
  const CSV_COLUMNS = [
    "path", "verdict", "reason", "detail", "advice", "line", "maker", "recorder", "date", "pilot",
    "competition_id", "glider_id", "glider_type", "same_as", "signed_sha1", "key",
  ];
  // The order of the results, problems first. A log whose answer is still to
  // come keeps its place among the valid ones, so that only the rows of
  // problems move as the answers arrive.
  const RANK = { failed: 0, other: 1, unchecked: 2, pending: 3, valid: 3 };
  const FILTERS = ["all", "problems", "failed", "other", "unchecked", "valid"];
  const TECHNICAL = ["detail", "reason", "if_checked", "line", "maker", "recorder", "key", "signed_sha1", "same_as"];
  const queue = [];
  let entries = [];
  // The entries in the order their rows stand.
  let shownOrder = [];
  let active = 0;
  let done = 0;
  let focusOnResult = false;
  let maxUpload = null;
  let version = null;
  let chosenOrder = false;
  let filter = "all";
  let words = STRINGS.en;
  // The checker in this browser: "none", "starting" or "ready".
  let here = "none";
  let checker = null;
  let workerScript = null;
  let moduleBytes = null;
  // What the notice at the top says, as a key of the words and its argument; null for nothing.
  let noticeSaid = null;
  let dropSaid = [];

  // Characters that reorder the text around them, so that "gpj.igc" may be
  // shown for a name that ends otherwise, and controls: shown as escapes.
  // So are the bytes that are not UTF-8, which the server's JSON gives as
  // \udc80 to \udcff.
  const HIDDEN = /[\u0000-\u001f\u007f-\u009f\u202a-\u202e\u2066-\u2069\udc80-\udcff]/g;

  function hex4(code) {
    return "\\u" + code.toString(16).padStart(4, "0");
  }

  function shown(text) {
    return text.replace(HIDDEN, function (c) {
      const code = c.charCodeAt(0);
      return code >= 0xdc80 ? "\\x" + (code - 0xdc00).toString(16) : hex4(code);
    });
  }

  // The text as the report's lines and --csv write it: control characters,
  // backslashes and bytes that are not UTF-8 (which the server's JSON gives
  // as \udc80 to \udcff) as C escapes.
  function printable(text) {
    let out = "";
    for (const c of text) {
      const code = c.codePointAt(0);
      if (c === "\\") out += "\\\\";
      else if (c === "\n") out += "\\n";
      else if (c === "\t") out += "\\t";
      else if (c === "\r") out += "\\r";
      else if (code < 0x20 || code === 0x7f) out += "\\x" + code.toString(16).padStart(2, "0");
      else if (code >= 0xdc80 && code <= 0xdcff) out += "\\x" + (code - 0xdc00).toString(16);
      else if ((code >= 0x80 && code <= 0x9f) || code === 0x2028 || code === 0x2029 ||
        (code >= 0x202a && code <= 0x202e) || (code >= 0x2066 && code <= 0x2069)) out += hex4(code);
      else out += c;
    }
    return out;
  }

  function size(bytes) {
    if (bytes < 1024) return words.byte(bytes);
    const decimal = function (value) {
      const places = { minimumFractionDigits: 1, maximumFractionDigits: 1 };
      return value.toLocaleString(document.documentElement.lang, places);
    };
    if (bytes < 1024 * 1024) return decimal(bytes / 1024) + " " + words.kb;
    return decimal(bytes / (1024 * 1024)) + " " + words.mb;
  }

  function phrase(strings, key, fallback) {
    const text = Object.prototype.hasOwnProperty.call(strings, key) ? strings[key] : fallback;
    return typeof text === "function" ? text : function () { return text; };
  }

  // One file in, one result out: the server's verdict, or why it could not
  // be checked ({verdict: "could-not-check", problem, status, message}).
  // `progress` hears of the upload; `cancel` is set to a function that stops it.
  function checkOnServer(file, name, progress, cancel) {
    return new Promise(function (resolve) {
      const request = new XMLHttpRequest();
      let stopped = false;
      cancel.stop = function () {
        stopped = true;
        request.abort();
      };
      request.upload.addEventListener("progress", function (event) {
        if (event.lengthComputable && event.total > 0) progress("uploading", event.loaded / event.total);
      });
      request.upload.addEventListener("load", function () { progress("checking", 1); });
      request.addEventListener("loadend", function () {
        if (stopped) return;
        let body = null;
        try {
          body = JSON.parse(request.responseText);
        } catch (error) {
          // Not the server's JSON: a proxy's page, say.
        }
        if (request.status === 200 && body !== null && typeof body.verdict === "string") resolve(body);
        else if (request.status === 0) resolve({ verdict: "could-not-check", problem: "network" });
        else if (request.status === 413) resolve({ verdict: "could-not-check", problem: "too-large", status: 413 });
        else {
          const message = body !== null && typeof body.error === "string" ? body.error : null;
          resolve({ verdict: "could-not-check", problem: "refused", status: request.status, message: message });
        }
      });
      request.open("POST", "check?name=" + encodeURIComponent(name));
      request.setRequestHeader("Content-Type", "application/octet-stream");
      request.send(file);
    });
  }

  // The check in this browser: vali-pelmora.wasm in a Web Worker, which
  // answers each file it is sent with the record the server's JSON holds.
  // A worker that fails is ended, its questions get the answer of an
  // internal error, and the next question starts a fresh one.
  function startChecker() {
    const url = window.trustedTypes === undefined ? workerUrl : workerScript.createScriptURL(workerUrl);
    const own = { worker: new Worker(url, { type: "module" }), pending: new Map(), next: 0 };
    if (single) {
      if (moduleBytes === null) {
        const text = atob(document.getElementById("checker-module").textContent.trim());
        moduleBytes = new Uint8Array(text.length);
        for (let i = 0; i < text.length; ++i) moduleBytes[i] = text.charCodeAt(i);
      }
      own.worker.postMessage({ wasm: moduleBytes });
    }
    const fail = function (why) {
      own.worker.terminate();
      if (checker === own) checker = null;
      for (const resolve of own.pending.values()) resolve({ failure: why });
      own.pending.clear();
    };
    own.worker.addEventListener("message", function (event) {
      const answer = event.data;
      const resolve = own.pending.get(answer.id);
      own.pending.delete(answer.id);
      if (resolve !== undefined) resolve(answer);
    });
    own.worker.addEventListener("error", function (event) {
      event.preventDefault();
      fail(event.message || "the checker stopped");
    });
    own.worker.addEventListener("messageerror", function () { fail("the checker's answer could not be read"); });
    checker = own;
  }

  function ask(message, transfer) {
    if (checker === null) startChecker();
    const own = checker;
    const id = own.next;
    own.next += 1;
    return new Promise(function (resolve) {
      own.pending.set(id, resolve);
      own.worker.postMessage(Object.assign({ id: id }, message), transfer || []);
    });
  }

  function internalError(name, why) {
    const record = {
      path: name, verdict: "failed", reason: "internal-error", detail: "the check could not be made: " + why,
    };
    for (const field of CSV_COLUMNS) if (!(field in record)) record[field] = null;
    return record;
  }

  function reasonOf(error) {
    return error instanceof Error ? error.message || error.name : String(error);
  }

  function unreadable(error) {
    return { verdict: "could-not-check", problem: "unreadable", message: reasonOf(error) };
  }

  function recordOf(name, answer) {
    return answer.record !== undefined ? answer.record : internalError(name, answer.failure);
  }

  // A file the worker could not read is read here and its bytes handed
  // over: WebKit's worker reads no File of a page opened from disk, which
  // the page itself may read. A file that neither could read is the
  // browser's failure, never the log's.
  function checkHere(file, name, progress, cancel) {
    cancel.stop = function () {};
    progress("checking", 1);
    return ask({ file: file, name: name }).then(function (answer) {
      const record = recordOf(name, answer);
      if (record.reason !== "cannot-open" && record.reason !== "read-error") return record;
      return file.arrayBuffer().then(function (bytes) {
        return ask({ bytes: bytes, name: name }, [bytes]).then(function (again) { return recordOf(name, again); });
      }, unreadable);
    });
  }

  function checksHere() {
    return here === "ready" && (single || whereBox.querySelector("input:checked").value === "here");
  }

  function checkFile(file, name, progress, cancel) {
    return checksHere() ? checkHere(file, name, progress, cancel) : checkOnServer(file, name, progress, cancel);
  }

  function sameKeys(module, server) {
    const fingerprints = function (keys, field) {
      return keys.map(function (key) { return key[field]; }).sort().join(" ");
    };
    return Array.isArray(module.keys) && Array.isArray(server.keys) &&
      fingerprints(module.keys, "fingerprint") === fingerprints(server.keys, "sha256");
  }

  // The browser checks only with the keys the server holds, so that both give one answer.
  function startHere() {
    if (workerUrl === "") {
      here = "none";
      return;
    }
    if (typeof WebAssembly !== "object" || typeof Worker !== "function") {
      here = "none";
      say(single ? "noWebAssembly" : "toServer");
      return;
    }
    let started = null;
    try {
      // The one Trusted Types policy the page's Content-Security-Policy allows.
      if (window.trustedTypes !== undefined) {
        workerScript = window.trustedTypes.createPolicy("vali-pelmora-worker", {
          createScriptURL: function (url) {
            if (url !== workerUrl) throw new TypeError("only the checker's own script may start a worker");
            return url;
          },
        });
      }
      started = ask({});
    } catch (error) {
      here = "none";
      if (single) say("noChecker", reasonOf(error));
      else say("toServer");
      return;
    }
    here = "starting";
    if (single) {
      started.then(startedAlone);
      return;
    }
    Promise.all([started, serverVersion]).then(function (answers) {
      const module = answers[0].version;
      const server = answers[1];
      if (module === undefined || module.error !== undefined) {
        here = "none";
        say("toServer");
      } else if (server === null) {
        here = "none";
      } else if (!sameKeys(module, server)) {
        here = "none";
        console.warn("The logs are checked on the server: the checker's keys are not the server's.");
      } else {
        here = "ready";
      }
      showWhere();
      pump();
    });
  }

  // The single file's checker answered its first question, the module's version, or failed.
  function startedAlone(answer) {
    const module = answer.version;
    if (module === undefined || module.error !== undefined) {
      here = "none";
      say("noChecker", module !== undefined ? module.error : answer.failure);
      zone.hidden = true;
      // Logs chosen while it started cannot be checked here, nor anywhere else.
      while (queue.length > 0) {
        active += 1;
        settle(queue.shift(), { verdict: "could-not-check", problem: "no-checker" });
      }
      return;
    }
    here = "ready";
    version = {
      version: module.version, libcrypto: module.libcrypto, demonstration: module.demonstration,
      keys: module.keys.map(function (key) { return { name: key.name, sha256: key.fingerprint }; }),
    };
    showAbout();
    pump();
  }

  function say(key, argument) {
    noticeSaid = key === undefined ? null : { key: key, argument: argument };
    showNotice();
  }

  function showNotice() {
    notice.hidden = noticeSaid === null;
    notice.textContent = noticeSaid === null ? "" : phrase(words, noticeSaid.key, "")(noticeSaid.argument);
    dropNote.hidden = dropSaid.length === 0;
    dropNote.textContent = dropSaid.map(function (said) {
      return words[said.key](shown(said.name), said.why);
    }).join(" ");
  }

  function showWhere() {
    whereBox.hidden = single || here !== "ready";
    intro.dataset.text = single ? "introSingle" : checksHere() ? "introHere" : "intro";
    intro.textContent = words[intro.dataset.text];
    limitHint.textContent = maxUpload === null || checksHere() ? "" : words.limit(size(maxUpload));
  }

  // Another maker's log is "not checked", whether the server says so or
  // calls it failed with the reason other-maker.
  function kind(result) {
    if (result === null) return "pending";
    if (result.verdict === "valid") return "valid";
    if (result.verdict === "could-not-check") return "unchecked";
    if (result.verdict === "not-checked" || result.reason === "other-maker") return "other";
    return "failed";
  }

  function matches(entry) {
    const what = kind(entry.result);
    if (filter === "all") return true;
    if (filter === "problems") return what !== "valid" && what !== "pending";
    return what === filter;
  }

  function before(a, b) {
    if (!chosenOrder) {
      const ranks = RANK[kind(a.result)] - RANK[kind(b.result)];
      if (ranks !== 0) return ranks < 0;
    }
    return a.index < b.index;
  }

  // Moves one row to where the order puts it: a result that arrives moves
  // its row alone, so that a thousand logs cost a thousand moves.
  function place(entry) {
    const from = shownOrder.indexOf(entry);
    if (from >= 0) shownOrder.splice(from, 1);
    let low = 0;
    let high = shownOrder.length;
    while (low < high) {
      const middle = (low + high) >> 1;
      if (before(shownOrder[middle], entry)) low = middle + 1;
      else high = middle;
    }
    shownOrder.splice(low, 0, entry);
    const next = low + 1 < shownOrder.length ? shownOrder[low + 1].row : null;
    if (entry.row.nextSibling !== next || entry.row.parentNode !== rows) rows.insertBefore(entry.row, next);
    entry.row.hidden = !matches(entry);
  }

  function reorder() {
    shownOrder = entries.slice().sort(function (a, b) { return before(a, b) ? -1 : before(b, a) ? 1 : 0; });
    const rowsInOrder = document.createDocumentFragment();
    for (const entry of shownOrder) {
      entry.row.hidden = !matches(entry);
      rowsInOrder.appendChild(entry.row);
    }
    rows.appendChild(rowsInOrder);
    showCaption();
  }

  function showCaption() {
    caption.textContent = chosenOrder ? words.captionChosen : words.captionSorted;
    const anyShown = shownOrder.some(function (entry) { return !entry.row.hidden; });
    noneShown.hidden = entries.length === 0 || anyShown;
    noneShown.textContent = words.noneShown;
  }

  // The name with a place to wrap after each /, _, - and ., so that it breaks
  // there before it breaks inside a word.
  function appendName(parent, name) {
    for (const part of shown(name).split(/(?<=[\/_.\-])/)) {
      parent.appendChild(document.createTextNode(part));
      parent.appendChild(document.createElement("wbr"));
    }
  }

  function addCell(row, className) {
    const cell = document.createElement("td");
    cell.setAttribute("role", "cell");
    cell.className = className;
    row.appendChild(cell);
    return cell;
  }

  function makeRow(entry) {
    const row = document.createElement("tr");
    row.setAttribute("role", "row");
    const head = document.createElement("th");
    head.scope = "row";
    head.setAttribute("role", "rowheader");
    // Each result can be focused, from the summary's link to the first problem, say.
    head.id = "result-" + entry.index;
    head.tabIndex = -1;
    entry.head = head;
    const name = document.createElement("span");
    name.className = "name";
    appendName(name, entry.path);
    entry.size = document.createElement("span");
    entry.size.className = "size";
    entry.facts = document.createElement("span");
    entry.facts.className = "facts";
    head.append(name, entry.size, entry.facts);
    row.appendChild(head);
    entry.row = row;
    entry.verdict = addCell(row, "verdict");
    entry.meaning = addCell(row, "meaning");
  }

  function paragraph(className, text) {
    const line = document.createElement("p");
    line.className = className;
    line.textContent = text;
    return line;
  }

  // What the words and the advice are about: the reason, or the file's
  // accident when it is one, such as a ZIP archive.
  function topic(entry) {
    const result = entry.result;
    const what = kind(result);
    if (what === "unchecked") return result.problem;
    if (what === "valid") return "valid";
    if (what === "other") return "other-maker";
    return entry.accident !== null ? entry.accident : result.reason;
  }

  function plainWords(entry) {
    const result = entry.result;
    const about = topic(entry);
    if (about === "too-large") {
      if (maxUpload === null) return words.words["too-large-any"](size(entry.file.size));
      return words.words["too-large"](size(entry.file.size), size(maxUpload));
    }
    const argument = about === "refused" ? result.status : about === "unreadable" ? shown(String(result.message)) :
      shown(typeof result.maker === "string" ? result.maker : "?");
    return phrase(words.words, about, words.words.unknown)(argument);
  }

  function plainAdvice(entry) {
    const about = topic(entry);
    if (about === "wrong-key" && version !== null && version.demonstration === true) {
      return words.advice["wrong-key-demonstration"];
    }
    return phrase(words.advice, about, "")();
  }

  // The accidents a file's first bytes tell, for advice that fits them.
  function accidentOf(bytes) {
    const starts = function (prefix) { return prefix.every(function (byte, i) { return bytes[i] === byte; }); };
    if (bytes.length === 0) return "empty";
    if (starts([0x50, 0x4b, 0x03, 0x04])) return "zip";
    if (starts([0xef, 0xbb, 0xbf])) return "utf8-bom";
    if (starts([0xff, 0xfe]) || starts([0xfe, 0xff])) return "utf16";
    return null;
  }

  function findAccident(entry) {
    const result = entry.result;
    entry.file.slice(0, 4).arrayBuffer().then(function (head) {
      if (entry.result !== result) return;
      entry.accident = accidentOf(new Uint8Array(head));
      if (entry.accident !== null) render(entry);
    }, function () {
      // The file went away: the reason's own words stand.
    });
  }

  function technical(result) {
    const list = document.createElement("dl");
    const fields = result.verdict === "could-not-check" ? { detail: result.message } : result;
    for (const field of TECHNICAL) {
      const value = fields[field];
      if (value === null || value === undefined || value === "") continue;
      const term = document.createElement("dt");
      term.textContent = words.detailNames[field];
      const text = document.createElement("dd");
      text.textContent = shown(String(value));
      list.append(term, text);
    }
    if (list.childNodes.length === 0) return null;
    const disclosure = document.createElement("details");
    const title = document.createElement("summary");
    title.textContent = words.details;
    disclosure.append(title, list);
    return disclosure;
  }

  // Who flew what, as the header says: vouched for only when the log is valid.
  function showFacts(entry) {
    const result = entry.result;
    if (result === null || result.verdict === "could-not-check") {
      entry.facts.replaceChildren();
      return;
    }
    const said = [result.pilot, result.competition_id, result.glider_type, result.glider_id, result.date]
      .filter(function (fact) { return typeof fact === "string"; });
    const facts = document.createElement("span");
    facts.className = "said";
    facts.textContent = shown(said.join(" \u00b7 "));
    if (said.length === 0) entry.facts.replaceChildren();
    else if (result.verdict === "valid") entry.facts.replaceChildren(facts);
    else {
      const why = kind(result) === "other" ? words.notVouchedUnchecked : words.notVouched;
      entry.facts.replaceChildren(paragraph("unvouched", why), facts);
    }
  }

  function render(entry) {
    entry.size.textContent = entry.file !== null ? size(entry.file.size) : "";
    entry.verdict.dataset.label = words.verdict;
    entry.meaning.dataset.label = words.meaning;
    showFacts(entry);
    const result = entry.result;
    const what = kind(result);
    entry.row.className = what;
    if (result === null) {
      entry.meaning.replaceChildren();
      if (entry.bar !== null) {
        entry.bar.setAttribute("aria-label", words.uploadingFile(shown(entry.path)));
        entry.verdict.replaceChildren(entry.bar);
      } else {
        entry.verdict.textContent = words.verdicts[entry.phase];
      }
      return;
    }
    entry.verdict.textContent = words.verdicts[what];
    const parts = [paragraph("words", plainWords(entry))];
    const advice = plainAdvice(entry);
    if (advice !== "") parts.push(paragraph("advice", advice));
    if (typeof result.same_as === "string") parts.push(paragraph("same", words.sameAs(shown(result.same_as))));
    if (what === "unchecked" || result.reason === "internal-error") {
      const retry = document.createElement("button");
      retry.type = "button";
      retry.className = "retry";
      retry.textContent = words.retry;
      retry.addEventListener("click", function () {
        again(entry);
        // The button goes with the answer it retried: the focus stays near.
        table.focus({ preventScroll: true });
      });
      parts.push(retry);
    }
    const disclosure = technical(result);
    if (disclosure !== null) parts.push(disclosure);
    entry.meaning.replaceChildren.apply(entry.meaning, parts);
  }

  function tally() {
    const counts = { failed: 0, other: 0, unchecked: 0, valid: 0, pending: 0 };
    for (const entry of entries) counts[kind(entry.result)] += 1;
    return counts;
  }

  function summary() {
    const counts = tally();
    const parts = ["failed", "other", "unchecked", "valid"]
      .filter(function (what) { return counts[what] > 0; })
      .map(function (what) { return words.tally[what](counts[what]); });
    return words.checked(entries.length, words.logs(entries.length), parts.join(", "));
  }

  function showProgress() {
    const total = entries.length;
    overall.max = Math.max(total, 1);
    overall.value = done;
    overall.setAttribute("aria-label", words.counted(done, total));
    counted.textContent = words.counted(done, total);
    progressBox.hidden = done === total;
  }

  function scrollToResults() {
    table.focus({ preventScroll: true });
    // The summary stands above the buttons and the results, and stays at the
    // top once there: it and the first result come into view together.
    const top = actions.getBoundingClientRect().top + window.scrollY - summaryBox.offsetHeight;
    if (top < window.scrollY || table.getBoundingClientRect().top > window.innerHeight / 2) window.scrollTo(0, top);
  }

  function settle(entry, result) {
    entry.result = result;
    entry.accident = null;
    entry.cancel = null;
    entry.bar = null;
    done += 1;
    active -= 1;
    render(entry);
    if (kind(result) === "failed") findAccident(entry);
    place(entry);
    markSameFlights();
    showCaption();
    // The link is part of the summary's height, which the scroll below counts.
    showFirstProblem();
    if (focusOnResult) {
      focusOnResult = false;
      scrollToResults();
    }
    pump();
  }

  function start(entry) {
    const cancel = {};
    entry.cancel = cancel;
    entry.bar = null;
    entry.phase = "checking";
    if (!checksHere()) {
      entry.bar = document.createElement("progress");
      entry.bar.max = 1;
      entry.bar.value = 0;
      entry.phase = "uploading";
    }
    render(entry);
    const progress = function (phase, fraction) {
      if (entry.cancel !== cancel) return;
      if (phase === "checking") {
        entry.bar = null;
        entry.phase = "checking";
        render(entry);
      } else if (entry.bar !== null) {
        entry.bar.value = fraction;
      }
    };
    fileOf(entry).then(function (file) {
      return checkFile(file, entry.path, progress, cancel);
    }, unreadable).then(function (result) {
      if (entry.cancel === cancel) settle(entry, result);
    });
  }

  // The file of an entry of a dropped folder is asked for again at each
  // try: the browser may give it at the second.
  function fileOf(entry) {
    if (entry.file !== null) return Promise.resolve(entry.file);
    return new Promise(function (resolve, reject) { entry.source.file(resolve, reject); }).then(function (file) {
      entry.file = file;
      return file;
    });
  }

  // Up to MAX_UPLOADS at once, started in the order the logs were chosen;
  // the browser's checker takes one at a time, so that a fault costs the
  // answer of that log alone. Until the checker answers, it is not known
  // where the logs go.
  function pump() {
    const most = checksHere() ? 1 : MAX_UPLOADS;
    // The single file checks nowhere but here.
    const ready = single ? here === "ready" : here !== "starting";
    while (ready && active < most && queue.length > 0) {
      active += 1;
      start(queue.shift());
    }
    showProgress();
    if (active === 0 && queue.length === 0 && entries.length > 0) status.textContent = summary();
    showFirstProblem();
  }

  // The link in the summary to the first problem as the rows stand, when one is shown.
  function showFirstProblem() {
    const first = shownOrder.find(function (entry) {
      const what = kind(entry.result);
      return what !== "valid" && what !== "pending" && !entry.row.hidden;
    });
    firstProblem.hidden = first === undefined;
    firstProblem.textContent = words.firstProblem;
    if (first !== undefined) firstProblem.href = "#" + first.head.id;
  }

  // As the report marks them: a log whose signed content is that of an
  // earlier valid log of another path, in the order chosen, is the same
  // flight as that one.
  function markSameFlights() {
    const firstValid = new Map();
    for (const entry of entries) {
      const result = entry.result;
      if (result === null || typeof result.signed_sha1 !== "string") continue;
      const earlier = firstValid.get(result.signed_sha1);
      const same = earlier !== undefined && earlier !== entry.path ? earlier : null;
      if (earlier === undefined && result.verdict === "valid") firstValid.set(result.signed_sha1, entry.path);
      if ((result.same_as === undefined ? null : result.same_as) !== same) {
        result.same_as = same;
        render(entry);
      }
    }
  }

  function announceStart() {
    status.textContent = words.checking(words.logs(queue.length + active));
  }

  // Takes [{file, path}] to check, or {source, path} for a file of a dropped
  // folder whose File the browser has not given yet.
  function take(files) {
    if (files.length === 0) return;
    focusOnResult = true;
    const added = document.createDocumentFragment();
    for (const file of files) {
      const entry = {
        index: entries.length, file: file.file || null, source: file.source || null, path: file.path, result: null,
        accident: null, cancel: null, bar: null, phase: "waiting", row: null, head: null, size: null, facts: null,
        verdict: null, meaning: null,
      };
      makeRow(entry);
      render(entry);
      entry.row.hidden = !matches(entry);
      entries.push(entry);
      queue.push(entry);
      added.appendChild(entry.row);
    }
    // Waiting logs come after every row there is, in either order.
    rows.appendChild(added);
    shownOrder = shownOrder.concat(entries.slice(entries.length - files.length));
    table.hidden = false;
    summaryBox.hidden = false;
    actions.hidden = false;
    showCaption();
    announceStart();
    pump();
  }

  function again(entry) {
    entry.result = null;
    entry.phase = "waiting";
    done -= 1;
    render(entry);
    place(entry);
    queue.push(entry);
    announceStart();
    pump();
  }

  function clear() {
    queue.length = 0;
    for (const entry of entries) {
      if (entry.cancel !== null) entry.cancel.stop();
      entry.cancel = null;
    }
    entries = [];
    shownOrder = [];
    active = 0;
    done = 0;
    rows.replaceChildren();
    dropSaid = [];
    showNotice();
    firstProblem.hidden = true;
    table.hidden = true;
    summaryBox.hidden = true;
    actions.hidden = true;
    noneShown.hidden = true;
    status.textContent = "";
    input.focus();
  }

  // A cell as --csv writes it: a leading character that would start a
  // formula gets an apostrophe, and a cell with a quote, comma or line end
  // is quoted.
  function csvCell(value) {
    let text = value === null || value === undefined ? "" : String(value);
    if (/^[=+\-@\t\r]/.test(text)) text = "'" + text;
    return /[",\r\n]/.test(text) ? '"' + text.replace(/"/g, '""') + '"' : text;
  }

  function csvRow(entry) {
    const what = kind(entry.result);
    const result = entry.result;
    const fields = what === "unchecked" ?
      { verdict: "could-not-check", reason: result.problem, detail: plainWordsIn(STRINGS.en, entry) } :
      Object.assign({}, result, { verdict: what === "other" ? "not-checked" : result.verdict });
    return CSV_COLUMNS.map(function (column) {
      let value = column === "path" ? entry.path : fields[column];
      if (value === null || value === undefined) value = "";
      if (["path", "maker", "recorder", "pilot", "competition_id", "glider_id", "glider_type", "same_as"]
        .includes(column)) value = printable(String(value));
      return csvCell(value);
    }).join(",") + "\r\n";
  }

  // The file stays English whatever the page's language, as the report's --csv does.
  function plainWordsIn(strings, entry) {
    const chosen = words;
    words = strings;
    try {
      return plainWords(entry);
    } finally {
      words = chosen;
    }
  }

  function save() {
    let text = CSV_COLUMNS.join(",") + "\r\n";
    for (const entry of entries) {
      if (entry.result !== null) text += csvRow(entry);
    }
    const link = document.createElement("a");
    link.href = URL.createObjectURL(new Blob([text], { type: "text/csv;charset=utf-8" }));
    link.download = "flight-logs.csv";
    document.body.appendChild(link);
    link.click();
    link.remove();
    setTimeout(function () { URL.revokeObjectURL(link.href); }, 10000);
  }

  function showAbout() {
    about.replaceChildren();
    if (version === null) return;
    about.appendChild(paragraph("version", single ? words.moduleVersion(version.version, version.libcrypto) :
      words.version(version.version)));
    if (Array.isArray(version.keys) && version.keys.length > 0) {
      const keys = document.createElement("ul");
      keys.setAttribute("aria-label", words.keys);
      for (const key of version.keys) {
        const item = document.createElement("li");
        item.textContent = words.key(key.name, key.sha256);
        keys.appendChild(item);
      }
      about.appendChild(keys);
    }
    banner.hidden = version.demonstration !== true;
    if (typeof version.max_upload === "number") maxUpload = version.max_upload;
    showWhere();
  }

  function fillFilter() {
    const choices = document.createDocumentFragment();
    for (const name of FILTERS) {
      const option = document.createElement("option");
      option.value = name;
      option.textContent = words.filters[name];
      option.selected = name === filter;
      choices.appendChild(option);
    }
    filterChoice.replaceChildren(choices);
  }

  function useLanguage(code) {
    words = STRINGS[code];
    document.documentElement.lang = code;
    languageChoice.value = code;
    for (const element of document.querySelectorAll("[data-text]")) {
      element.textContent = words[element.dataset.text];
    }
    document.title = words.title;
    fillFilter();
    showAbout();
    showNotice();
    showFirstProblem();
    for (const entry of entries) render(entry);
    showCaption();
    showProgress();
    if (status.textContent !== "") {
      status.textContent = active === 0 && queue.length === 0 ? summary() :
        words.checking(words.logs(queue.length + active));
    }
  }

  // The language chosen on this page before, else the browser's first one
  // the page speaks, else English.
  function firstLanguage() {
    let kept = null;
    try {
      kept = window.localStorage.getItem(LANGUAGE_KEY);
    } catch (error) {
      kept = null;
    }
    if (kept !== null && Object.prototype.hasOwnProperty.call(STRINGS, kept)) return kept;
    for (const tag of navigator.languages || [navigator.language]) {
      const code = String(tag).toLowerCase().split("-")[0];
      if (Object.prototype.hasOwnProperty.call(STRINGS, code)) return code;
    }
    return "en";
  }

  for (const code of Object.keys(STRINGS)) {
    const option = document.createElement("option");
    option.value = code;
    option.lang = code;
    option.textContent = STRINGS[code].name;
    languageChoice.appendChild(option);
  }
  useLanguage(firstLanguage());

  languageChoice.addEventListener("change", function () {
    try {
      window.localStorage.setItem(LANGUAGE_KEY, languageChoice.value);
    } catch (error) {
      // A browser that keeps nothing: the choice holds for this visit.
    }
    useLanguage(languageChoice.value);
  });

  filterChoice.addEventListener("change", function () {
    filter = filterChoice.value;
    for (const entry of entries) entry.row.hidden = !matches(entry);
    showCaption();
    showFirstProblem();
  });

  orderButton.addEventListener("click", function () {
    chosenOrder = !chosenOrder;
    orderButton.setAttribute("aria-pressed", chosenOrder ? "true" : "false");
    reorder();
    showFirstProblem();
  });

  firstProblem.addEventListener("click", function (event) {
    const target = document.getElementById(firstProblem.hash.slice(1));
    if (target === null) return;
    event.preventDefault();
    // The pinned summary would cover a row scrolled to the top.
    target.focus({ preventScroll: true });
    target.scrollIntoView({ block: "center" });
  });

  const serverVersion = single ? Promise.resolve(null) : fetch("version")
    .then(function (response) { return response.ok ? response.json() : null; })
    .catch(function () { return null; });
  if (!single) {
    serverVersion.then(function (answer) {
      version = answer;
      showAbout();
      if (answer === null) about.textContent = "";
      for (const entry of entries) if (entry.result !== null) render(entry);
    });
  }
  try {
    if (window.localStorage.getItem(WHERE_KEY) === "server") document.getElementById("on-server").checked = true;
  } catch (error) {
    // Nothing kept: the browser checks.
  }
  // The controls work from here on.
  zone.hidden = false;
  document.getElementById("language-choice").hidden = false;
  startHere();
  if (!accepting()) zone.hidden = true;
  showWhere();
  whereBox.addEventListener("change", function (event) {
    try {
      window.localStorage.setItem(WHERE_KEY, event.target.value);
    } catch (error) {
      // A browser that keeps nothing: the choice holds for this visit.
    }
    showWhere();
    pump();
  });

  document.getElementById("clear").addEventListener("click", clear);
  document.getElementById("save").addEventListener("click", save);

  function chosen(file) {
    return { file: file, path: file.webkitRelativePath || file.name };
  }

  // Without a checker the single file takes nothing, and no drop is a check.
  function accepting() {
    return !single || here !== "none";
  }

  input.addEventListener("change", function () {
    take(Array.from(input.files).map(chosen));
    input.value = "";
  });

  folderInput.addEventListener("change", function () {
    const files = Array.from(folderInput.files);
    const logs = files.filter(function (file) { return /\.igc$/i.test(file.name); }).map(chosen).sort(walkOrder);
    dropSaid = [];
    if (logs.length === 0 && files.length > 0) {
      dropSaid.push({ key: "folderEmpty", name: files[0].webkitRelativePath.split("/")[0] });
    }
    showNotice();
    take(logs);
    folderInput.value = "";
  });

  function byName(a, b) {
    return a < b ? -1 : a > b ? 1 : 0;
  }

  // The order the report walks a folder in: each level's names sorted, a
  // folder's logs where its name stands among its neighbours'.
  function walkOrder(a, b) {
    const left = a.path.split("/");
    const right = b.path.split("/");
    for (let i = 0; i < Math.min(left.length, right.length); ++i) {
      if (left[i] !== right[i]) return byName(left[i], right[i]);
    }
    return left.length - right.length;
  }

  function readEntries(reader) {
    return new Promise(function (resolve, reject) { reader.readEntries(resolve, reject); });
  }

  // The .igc files of a dropped folder and of its folders, each named by
  // its path, in the order of their names; what could not be read is said.
  function folderFiles(folder, files) {
    const reader = folder.createReader();
    const children = [];
    const more = function () {
      return readEntries(reader).then(function (batch) {
        if (batch.length === 0) return null;
        children.push.apply(children, batch);
        return more();
      });
    };
    return more().then(function () {
      children.sort(function (a, b) { return byName(a.name, b.name); });
      let walk = Promise.resolve();
      for (const child of children) {
        walk = walk.then(function () {
          if (child.isDirectory) return folderFiles(child, files);
          if (/\.igc$/i.test(child.name)) files.push({ source: child, path: child.fullPath.replace(/^\//, "") });
          return null;
        });
      }
      return walk;
    }, function (error) {
      dropSaid.push({ key: "folderUnread", name: folder.fullPath.replace(/^\//, ""), why: reasonOf(error) });
    });
  }

  // A dropped file is read as the file the drop holds, which a browser
  // gives where it refuses the entry of a page opened from disk; a folder,
  // through its entry, where the browser lists it.
  function dropped(transfer) {
    const files = [];
    const folders = [];
    for (const item of Array.from(transfer.items || [])) {
      if (item.kind !== "file") continue;
      const entry = typeof item.webkitGetAsEntry === "function" ? item.webkitGetAsEntry() : null;
      if (entry !== null && entry.isDirectory) {
        folders.push(entry);
      } else {
        const file = item.getAsFile();
        if (file !== null) files.push(chosen(file));
      }
    }
    if (files.length === 0 && folders.length === 0) {
      for (const file of Array.from(transfer.files)) files.push(chosen(file));
    }
    dropSaid = [];
    let walk = Promise.resolve();
    for (const folder of folders) {
      walk = walk.then(function () {
        const before = files.length;
        return folderFiles(folder, files).then(function () {
          const name = folder.fullPath.replace(/^\//, "");
          const unread = dropSaid.some(function (said) { return said.name === name; });
          if (files.length === before && !unread) dropSaid.push({ key: "folderEmpty", name: name });
        });
      });
    }
    return walk.then(function () {
      showNotice();
      return files;
    });
  }

  document.addEventListener("dragover", function (event) {
    event.preventDefault();
    zone.classList.add("dragging");
  });
  document.addEventListener("dragleave", function (event) {
    if (event.relatedTarget === null) zone.classList.remove("dragging");
  });
  document.addEventListener("drop", function (event) {
    event.preventDefault();
    zone.classList.remove("dragging");
    if (event.dataTransfer !== null && accepting()) dropped(event.dataTransfer).then(take);
  });
})();
