<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de" sourcelanguage="en">
<context>
    <name>TBatchConverter</name>
    <message>
        <source>Converting File: %1 of %2</source>
        <translation>Datei wird umgewandelt: %1 von %2</translation>
    </message>
    <message>
        <source>Converting: %1 of %2 done, %3 running</source>
        <translation>Umwandlung: %1 von %2 fertig, %3 laufen</translation>
    </message>
    <message>
        <source>Done!</source>
        <translation>Fertig!</translation>
    </message>
    <message>
        <source>Done! %1 of %2 files failed</source>
        <translation>Fertig! %1 von %2 Dateien fehlgeschlagen</translation>
    </message>
    <message>
        <source>Measuring the loudness: %1 of %2</source>
        <translation>Lautheit wird gemessen: %1 von %2</translation>
    </message>
    <message>
        <source>You have to select a output folder and have some files to convert</source>
        <translation>Wählen Sie einen Zielordner und fügen Sie Dateien zum Umwandeln hinzu</translation>
    </message>
    <message>
        <source>Unsupported file type</source>
        <translation>Nicht unterstützter Dateityp</translation>
    </message>
    <message>
        <source>Not a valid or supported audio file</source>
        <translation>Keine gültige oder unterstützte Audiodatei</translation>
    </message>
    <message>
        <source>The file does not exist</source>
        <translation>Die Datei existiert nicht</translation>
    </message>
    <message>
        <source>The file could not be read: it is a pipe or a device, not a file</source>
        <translation>Die Datei konnte nicht gelesen werden: Sie ist eine Pipe oder ein Gerät, keine Datei</translation>
    </message>
    <message>
        <source>The conversion stopped before the end of the file.</source>
        <translation>Die Umwandlung endete vor dem Ende der Datei.</translation>
    </message>
    <message>
        <source>The output file would replace its source; choose another output folder or format</source>
        <translation>Die Ausgabedatei würde ihre Quelle ersetzen; wählen Sie einen anderen Zielordner oder ein anderes Format</translation>
    </message>
</context>
<context>
    <name>TFileListBox</name>
    <message>
        <source>Drop audio files or folders here, or use Add Files</source>
        <translation>Audiodateien oder Ordner hierher ziehen oder „Dateien hinzufügen“ verwenden</translation>
    </message>
    <message>
        <source>File</source>
        <translation>Datei</translation>
    </message>
    <message>
        <source>Folder</source>
        <translation>Ordner</translation>
    </message>
    <message>
        <source>Status</source>
        <translation>Status</translation>
    </message>
    <message>
        <source>Preview</source>
        <translation>Vorschau</translation>
    </message>
    <message>
        <source>Loudness</source>
        <translatorcomment>Glossar: loudness = Lautheit</translatorcomment>
        <translation>Lautheit</translation>
    </message>
</context>
<context>
    <name>TForm1</name>
    <message>
        <source>Names each output from its tags; empty names it after its source.
Fields: {artist} {albumartist} {album} {title} {track} {tracktotal} {disc} {disctotal} {year} {genre} {composer} {source} {folder}
{track:02} pads with zeros; {albumartist|artist} takes the first that is set; / makes folders; {{ and }} are braces</source>
        <translatorcomment>Glossar: tags = Tags; output = Ausgabe(datei); source = Quelldatei; track = Titel</translatorcomment>
        <translation>Benennt jede Ausgabedatei nach ihren Tags; leer bleibt der Name der Quelldatei.
Felder: {artist} {albumartist} {album} {title} {track} {tracktotal} {disc} {disctotal} {year} {genre} {composer} {source} {folder}
{track:02} füllt mit Nullen auf; {albumartist|artist} nimmt das erste gesetzte Feld; / legt Ordner an; {{ und }} sind geschweifte Klammern</translation>
    </message>
    <message>
        <source>Sources in these formats are copied byte for byte instead of converted (format ids, separated by commas: %1)</source>
        <translatorcomment>Glossar: source = Quelldatei</translatorcomment>
        <translation>Quelldateien in diesen Formaten werden Byte für Byte kopiert statt umgewandelt (Formatkennungen, durch Kommas getrennt: %1)</translation>
    </message>
    <message>
        <source>Measures each output&apos;s loudness and writes ReplayGain tags, which players use to play every track (Track), or every album as a whole (Album), equally loud; the audio itself is not changed</source>
        <translatorcomment>Glossar: ReplayGain = ReplayGain (unübersetzt); loudness = Lautheit; tags = Tags; output = Ausgabe(datei); track = Titel</translatorcomment>
        <translation>Misst die Lautheit jeder Ausgabedatei und schreibt ReplayGain-Tags, mit denen Player jeden Titel (Titel) oder jedes Album als Ganzes (Album) gleich laut abspielen; das Audiomaterial selbst bleibt unverändert</translation>
    </message>
    <message>
        <source>Changes the level of each output&apos;s audio (each album&apos;s, with ReplayGain Album) so it measures this loudness; an Opus output keeps its audio and gets the gain in its header. Never raised beyond a true peak of -1 dBTP</source>
        <translatorcomment>Glossar: ReplayGain = ReplayGain (unübersetzt); true peak = True Peak (Echtspitzenpegel); loudness = Lautheit; gain = Verstärkung; output = Ausgabe(datei)</translatorcomment>
        <translation>Ändert den Pegel des Audiomaterials jeder Ausgabedatei (mit ReplayGain „Album“ den jedes Albums), bis es diese Lautheit misst; eine Opus-Ausgabe behält ihr Audiomaterial und erhält die Verstärkung in ihrem Header. Nie über einen True Peak von -1 dBTP angehoben</translation>
    </message>
    <message>
        <source>Tunevert %1 - by Quorvel Software</source>
        <translatorcomment>Glossar: Tunevert, Quorvel Software: Namen, unübersetzt</translatorcomment>
        <translation>Tunevert %1 – von Quorvel Software</translation>
    </message>
    <message>
        <source>&amp;Open...</source>
        <translation>Ö&amp;ffnen …</translation>
    </message>
    <message>
        <source>Opens an existing file</source>
        <translation>Öffnet eine vorhandene Datei</translation>
    </message>
    <message>
        <source>Open</source>
        <translation>Öffnen</translation>
    </message>
    <message>
        <source>&amp;File</source>
        <translation>&amp;Datei</translation>
    </message>
    <message>
        <source>Add &amp;Folder...</source>
        <translation>&amp;Ordner hinzufügen …</translation>
    </message>
    <message>
        <source>Adds every audio file below a folder</source>
        <translation>Fügt alle Audiodateien unterhalb eines Ordners hinzu</translation>
    </message>
    <message>
        <source>Add Folder</source>
        <translation>Ordner hinzufügen</translation>
    </message>
    <message>
        <source>Open Output &amp;Folder</source>
        <translatorcomment>Glossar: output = Ausgabe(datei)</translatorcomment>
        <translation>&amp;Zielordner öffnen</translation>
    </message>
    <message>
        <source>Show &amp;Log</source>
        <translation>&amp;Protokoll anzeigen</translation>
    </message>
    <message>
        <source>Opens the log of the last batch</source>
        <translatorcomment>Glossar: batch = Stapel</translatorcomment>
        <translation>Öffnet das Protokoll des letzten Stapels</translation>
    </message>
    <message>
        <source>&amp;Notify When a Batch Ends</source>
        <translatorcomment>Glossar: batch = Stapel</translatorcomment>
        <translation>Bei Stapel&amp;ende benachrichtigen</translation>
    </message>
    <message>
        <source>Shows a desktop notification when a batch of more than 10 seconds ends while you are elsewhere</source>
        <translatorcomment>Glossar: batch = Stapel</translatorcomment>
        <translation>Zeigt eine Desktop-Benachrichtigung, wenn ein Stapel von mehr als 10 Sekunden endet, während Sie woanders sind</translation>
    </message>
    <message>
        <source>E&amp;xit</source>
        <translation>&amp;Beenden</translation>
    </message>
    <message>
        <source>Quits the application</source>
        <translation>Beendet das Programm</translation>
    </message>
    <message>
        <source>&amp;Quorvel Software Menu</source>
        <translatorcomment>Glossar: Tunevert, Quorvel Software: Namen, unübersetzt</translatorcomment>
        <translation>Menü &amp;Quorvel Software</translation>
    </message>
    <message>
        <source>&amp;Donate</source>
        <translation>&amp;Spenden</translation>
    </message>
    <message>
        <source>&amp;Update</source>
        <translation>&amp;Aktualisieren</translation>
    </message>
    <message>
        <source>&amp;Quorvel Soft Web Site</source>
        <translatorcomment>Glossar: Tunevert, Quorvel Software: Namen, unübersetzt</translatorcomment>
        <translation>&amp;Website von Quorvel Soft</translation>
    </message>
    <message>
        <source>Convert</source>
        <translation>Umwandeln</translation>
    </message>
    <message>
        <source>Stop</source>
        <translation>Anhalten</translation>
    </message>
    <message>
        <source>Add Files</source>
        <translation>Dateien hinzufügen</translation>
    </message>
    <message>
        <source>Clear List</source>
        <translation>Liste leeren</translation>
    </message>
    <message>
        <source>Bitrate:</source>
        <translatorcomment>Glossar: bitrate = Bitrate</translatorcomment>
        <translation>Bitrate:</translation>
    </message>
    <message>
        <source>Convert!</source>
        <translation>Umwandeln!</translation>
    </message>
    <message>
        <source>Convert to:</source>
        <translatorcomment>Glossar: lossless = verlustfrei; MP3, FLAC, Ogg Vorbis, Opus, WMA, AAC, M4A: Formatnamen, unübersetzt</translatorcomment>
        <translation>Umwandeln in:</translation>
    </message>
    <message>
        <source>Select</source>
        <translation>Auswählen</translation>
    </message>
    <message>
        <source>Open Output Folder</source>
        <translatorcomment>Glossar: output = Ausgabe(datei)</translatorcomment>
        <translation>Zielordner öffnen</translation>
    </message>
    <message>
        <source>Output Directory:</source>
        <translatorcomment>Glossar: output = Ausgabe(datei)</translatorcomment>
        <translation>Zielordner:</translation>
    </message>
    <message>
        <source>How many files are converted at once</source>
        <translation>Wie viele Dateien gleichzeitig umgewandelt werden</translation>
    </message>
    <message>
        <source>Overwrite</source>
        <translation>Überschreiben</translation>
    </message>
    <message>
        <source>Skip</source>
        <translation>Überspringen</translation>
    </message>
    <message>
        <source>Numbered name</source>
        <translation>Nummerierter Name</translation>
    </message>
    <message>
        <source>Keep folder tree</source>
        <translation>Ordnerstruktur beibehalten</translation>
    </message>
    <message>
        <source>Files from an added folder keep their subfolders under the output folder</source>
        <translatorcomment>Glossar: output = Ausgabe(datei)</translatorcomment>
        <translation>Dateien aus einem hinzugefügten Ordner behalten ihre Unterordner im Zielordner</translation>
    </message>
    <message>
        <source>Carry tags</source>
        <translatorcomment>Glossar: tags = Tags</translatorcomment>
        <translation>Tags übernehmen</translation>
    </message>
    <message>
        <source>Copy each source&apos;s tags and pictures to its output</source>
        <translatorcomment>Glossar: tags = Tags; output = Ausgabe(datei); source = Quelldatei</translatorcomment>
        <translation>Tags und Bilder jeder Quelldatei in ihre Ausgabedatei übernehmen</translation>
    </message>
    <message>
        <source>Read back outputs</source>
        <translatorcomment>Glossar: output = Ausgabe(datei)</translatorcomment>
        <translation>Ausgaben prüfen</translation>
    </message>
    <message>
        <source>Decode each finished output before it is put in place, so a damaged file never replaces anything</source>
        <translatorcomment>Glossar: output = Ausgabe(datei); decode = dekodieren</translatorcomment>
        <translation>Jede fertige Ausgabedatei dekodieren, bevor sie an ihren Platz kommt, damit eine beschädigte Datei nie etwas ersetzt</translation>
    </message>
    <message>
        <source>Parallel jobs:</source>
        <translation>Parallele Aufträge:</translation>
    </message>
    <message>
        <source>Existing outputs:</source>
        <translatorcomment>Glossar: output = Ausgabe(datei)</translatorcomment>
        <translation>Vorhandene Ausgaben:</translation>
    </message>
    <message>
        <source>Portable names</source>
        <translation>Portable Namen</translation>
    </message>
    <message>
        <source>Names that FAT, exFAT and NTFS drives take: no \ : * ? &quot; &lt; &gt; |, no reserved names</source>
        <translation>Namen, die FAT-, exFAT- und NTFS-Laufwerke annehmen: kein \ : * ? &quot; &lt; &gt; |, keine reservierten Namen</translation>
    </message>
    <message>
        <source>Split disc images by cue sheet</source>
        <translatorcomment>Glossar: cue sheet = Cue-Sheet; disc image = CD-Abbild</translatorcomment>
        <translation>CD-Abbilder per Cue-Sheet aufteilen</translation>
    </message>
    <message>
        <source>Convert a disc image with a cue sheet into its tracks</source>
        <translatorcomment>Glossar: cue sheet = Cue-Sheet; disc image = CD-Abbild; track = Titel</translatorcomment>
        <translation>Ein CD-Abbild mit Cue-Sheet in seine einzelnen Titel umwandeln</translation>
    </message>
    <message>
        <source>File names:</source>
        <translation>Dateinamen:</translation>
    </message>
    <message>
        <source>None</source>
        <translation>Aus</translation>
    </message>
    <message>
        <source>Sources above this sample rate (Hz) are brought down to it; the others keep theirs</source>
        <translatorcomment>Glossar: sample rate = Abtastrate; source = Quelldatei</translatorcomment>
        <translation>Quelldateien über dieser Abtastrate (Hz) werden auf sie herabgesetzt; die übrigen behalten ihre</translation>
    </message>
    <message>
        <source>Mirror into the output folder</source>
        <translatorcomment>Glossar: output = Ausgabe(datei); mirror = spiegeln</translatorcomment>
        <translation>In den Zielordner spiegeln</translation>
    </message>
    <message>
        <source>Converts only what changed since the last mirrored run, and removes the outputs it wrote for sources that are gone; asks before removing anything</source>
        <translatorcomment>Glossar: output = Ausgabe(datei); source = Quelldatei; mirror = spiegeln</translatorcomment>
        <translation>Wandelt nur um, was sich seit dem letzten Spiegellauf geändert hat, und entfernt die Ausgaben, die es für nicht mehr vorhandene Quelldateien geschrieben hat; fragt vor jedem Entfernen nach</translation>
    </message>
    <message>
        <source>Copy as is:</source>
        <translation>Unverändert kopieren:</translation>
    </message>
    <message>
        <source>Max. rate:</source>
        <translation>Max. Rate:</translation>
    </message>
    <message>
        <source>Off</source>
        <translation>Aus</translation>
    </message>
    <message>
        <source>Track</source>
        <translatorcomment>Glossar: track = Titel</translatorcomment>
        <translation>Titel</translation>
    </message>
    <message>
        <source>Album</source>
        <translation>Album</translation>
    </message>
    <message>
        <source>Normalize to:</source>
        <translatorcomment>Glossar: normalize = normalisieren</translatorcomment>
        <translation>Normalisieren auf:</translation>
    </message>
    <message>
        <source>ReplayGain:</source>
        <translatorcomment>Glossar: ReplayGain = ReplayGain (unübersetzt)</translatorcomment>
        <translation>ReplayGain:</translation>
    </message>
    <message>
        <source>Delete Selected From List</source>
        <translation>Auswahl aus der Liste entfernen</translation>
    </message>
    <message>
        <source>Delete</source>
        <translation>Entfernen</translation>
    </message>
    <message>
        <source>Select All</source>
        <translation>Alles auswählen</translation>
    </message>
    <message>
        <source>Add files</source>
        <translation>Dateien hinzufügen</translation>
    </message>
    <message>
        <source>Add folder</source>
        <translation>Ordner hinzufügen</translation>
    </message>
    <message>
        <source>Clear list</source>
        <translation>Liste leeren</translation>
    </message>
    <message>
        <source>Output format</source>
        <translatorcomment>Glossar: output = Ausgabe(datei); lossless = verlustfrei; MP3, FLAC, Ogg Vorbis, Opus, WMA, AAC, M4A: Formatnamen, unübersetzt</translatorcomment>
        <translation>Ausgabeformat</translation>
    </message>
    <message>
        <source>Bitrate in kilobits per second</source>
        <translatorcomment>Glossar: bitrate = Bitrate</translatorcomment>
        <translation>Bitrate in Kilobit pro Sekunde</translation>
    </message>
    <message>
        <source>Output folder</source>
        <translatorcomment>Glossar: output = Ausgabe(datei)</translatorcomment>
        <translation>Zielordner</translation>
    </message>
    <message>
        <source>Select output folder</source>
        <translatorcomment>Glossar: output = Ausgabe(datei)</translatorcomment>
        <translation>Zielordner auswählen</translation>
    </message>
    <message>
        <source>Open output folder</source>
        <translatorcomment>Glossar: output = Ausgabe(datei)</translatorcomment>
        <translation>Zielordner öffnen</translation>
    </message>
    <message>
        <source>Parallel jobs</source>
        <translation>Parallele Aufträge</translation>
    </message>
    <message>
        <source>Existing outputs</source>
        <translatorcomment>Glossar: output = Ausgabe(datei)</translatorcomment>
        <translation>Vorhandene Ausgaben</translation>
    </message>
    <message>
        <source>File names</source>
        <translation>Dateinamen</translation>
    </message>
    <message>
        <source>Copy as is</source>
        <translation>Unverändert kopieren</translation>
    </message>
    <message>
        <source>Maximum sample rate</source>
        <translatorcomment>Glossar: sample rate = Abtastrate</translatorcomment>
        <translation>Maximale Abtastrate</translation>
    </message>
    <message>
        <source>ReplayGain</source>
        <translatorcomment>Glossar: ReplayGain = ReplayGain (unübersetzt)</translatorcomment>
        <translation>ReplayGain</translation>
    </message>
    <message>
        <source>Normalize</source>
        <translatorcomment>Glossar: normalize = normalisieren</translatorcomment>
        <translation>Normalisieren</translation>
    </message>
    <message>
        <source>Normalize to, in LUFS</source>
        <translatorcomment>Glossar: normalize = normalisieren; LUFS = LUFS/LU/dBTP/dB: Einheiten, unübersetzt</translatorcomment>
        <translation>Normalisieren auf, in LUFS</translation>
    </message>
    <message>
        <source>Files to convert</source>
        <translation>Umzuwandelnde Dateien</translation>
    </message>
    <message>
        <source>Delete selected from list</source>
        <translation>Auswahl aus der Liste entfernen</translation>
    </message>
    <message>
        <source>Batch progress</source>
        <translatorcomment>Glossar: batch = Stapel</translatorcomment>
        <translation>Fortschritt des Stapels</translation>
    </message>
    <message>
        <source>Choose audio files to add to the list</source>
        <translation>Audiodateien auswählen, die der Liste hinzugefügt werden</translation>
    </message>
    <message>
        <source>Add every audio file below a folder</source>
        <translation>Alle Audiodateien unterhalb eines Ordners hinzufügen</translation>
    </message>
    <message>
        <source>Remove every file from the list</source>
        <translation>Alle Dateien aus der Liste entfernen</translation>
    </message>
    <message>
        <source>The format the files are converted to</source>
        <translation>Das Format, in das die Dateien umgewandelt werden</translation>
    </message>
    <message>
        <source>The bitrate, quality or level of the output format</source>
        <translatorcomment>Glossar: bitrate = Bitrate; output = Ausgabe(datei)</translatorcomment>
        <translation>Bitrate, Qualität oder Stufe des Ausgabeformats</translation>
    </message>
    <message>
        <source>Start converting the listed files</source>
        <translation>Umwandlung der aufgelisteten Dateien starten</translation>
    </message>
    <message>
        <source>How much of the batch is done</source>
        <translatorcomment>Glossar: batch = Stapel</translatorcomment>
        <translation>Wie viel vom Stapel erledigt ist</translation>
    </message>
    <message>
        <source>The folder the converted files are written to</source>
        <translation>Der Ordner, in den die umgewandelten Dateien geschrieben werden</translation>
    </message>
    <message>
        <source>Choose the output folder</source>
        <translatorcomment>Glossar: output = Ausgabe(datei)</translatorcomment>
        <translation>Zielordner auswählen</translation>
    </message>
    <message>
        <source>Show the last batch&apos;s output folder</source>
        <translatorcomment>Glossar: output = Ausgabe(datei); batch = Stapel</translatorcomment>
        <translation>Zielordner des letzten Stapels anzeigen</translation>
    </message>
    <message>
        <source>What to do when an output file already exists</source>
        <translatorcomment>Glossar: output = Ausgabe(datei)</translatorcomment>
        <translation>Was geschieht, wenn eine Ausgabedatei bereits existiert</translation>
    </message>
    <message>
        <source>One row per file: its name, folder, output name and status</source>
        <translatorcomment>Glossar: output = Ausgabe(datei)</translatorcomment>
        <translation>Eine Zeile pro Datei: Name, Ordner, Ausgabename und Status</translation>
    </message>
    <message>
        <source>Remove the selected files from the list</source>
        <translation>Die ausgewählten Dateien aus der Liste entfernen</translation>
    </message>
    <message>
        <source>Clear file names</source>
        <translation>Dateinamen leeren</translation>
    </message>
    <message>
        <source>Empty the file names field</source>
        <translation>Das Feld „Dateinamen“ leeren</translation>
    </message>
    <message>
        <source>What the program is doing</source>
        <translation>Was das Programm gerade tut</translation>
    </message>
    <message>
        <source>Converting %1%</source>
        <translation>Umwandlung %1 %</translation>
    </message>
    <message>
        <source>Skipped: %1</source>
        <translation>Übersprungen: %1</translation>
    </message>
    <message>
        <source>Unchanged</source>
        <translation>Unverändert</translation>
    </message>
    <message>
        <source>Not converted</source>
        <translation>Nicht umgewandelt</translation>
    </message>
    <message>
        <source>The output folder &quot;%1&quot; is not a full path: type one that starts with / or choose one with Select</source>
        <translatorcomment>Glossar: output = Ausgabe(datei)</translatorcomment>
        <translation>Der Zielordner „%1“ ist kein vollständiger Pfad: Geben Sie einen ein, der mit / beginnt, oder wählen Sie einen mit „Auswählen“</translation>
    </message>
    <message>
        <source>The output folder &quot;%1&quot; is a file, not a folder</source>
        <translatorcomment>Glossar: output = Ausgabe(datei)</translatorcomment>
        <translation>Der Zielordner „%1“ ist eine Datei, kein Ordner</translation>
    </message>
    <message>
        <source>silent</source>
        <translation>still</translation>
    </message>
    <message>
        <source>%1, range %2 LU, true peak %3 dBTP</source>
        <translatorcomment>Glossar: true peak = True Peak (Echtspitzenpegel)</translatorcomment>
        <translation>%1, Lautheitsumfang %2 LU, True Peak %3 dBTP</translation>
    </message>
    <message>
        <source>gain applied: %1%2 dB</source>
        <translatorcomment>Glossar: gain = Verstärkung</translatorcomment>
        <translation>angewandte Verstärkung: %1%2 dB</translation>
    </message>
    <message>
        <source>(limited by the peak)</source>
        <translation>(durch den Spitzenpegel begrenzt)</translation>
    </message>
    <message>
        <source>Waiting</source>
        <translation>Wartet</translation>
    </message>
    <message>
        <source>Stopped: %1 of %2 files converted</source>
        <translation>Angehalten: %1 von %2 Dateien umgewandelt</translation>
    </message>
    <message>
        <source>1 output removed</source>
        <translatorcomment>Glossar: output = Ausgabe(datei)</translatorcomment>
        <translation>1 Ausgabe entfernt</translation>
    </message>
    <message>
        <source>%1 outputs removed</source>
        <translatorcomment>Glossar: output = Ausgabe(datei)</translatorcomment>
        <translation>%1 Ausgaben entfernt</translation>
    </message>
    <message>
        <source>(no log: %1)</source>
        <translation>(kein Protokoll: %1)</translation>
    </message>
    <message>
        <source>Tunevert: batch stopped</source>
        <translatorcomment>Glossar: batch = Stapel; Tunevert, Quorvel Software: Namen, unübersetzt</translatorcomment>
        <translation>Tunevert: Stapel angehalten</translation>
    </message>
    <message>
        <source>Tunevert: batch finished</source>
        <translatorcomment>Glossar: batch = Stapel; Tunevert, Quorvel Software: Namen, unübersetzt</translatorcomment>
        <translation>Tunevert: Stapel fertig</translation>
    </message>
    <message>
        <source>%1 converted, %2 failed, %3 skipped</source>
        <translation>%1 umgewandelt, %2 fehlgeschlagen, %3 übersprungen</translation>
    </message>
    <message>
        <source>Failed: %1</source>
        <translation>Fehlgeschlagen: %1</translation>
    </message>
    <message>
        <source>Copied</source>
        <translation>Kopiert</translation>
    </message>
    <message>
        <source>Done</source>
        <translation>Fertig</translation>
    </message>
    <message>
        <source>Copied as %1</source>
        <translation>Kopiert als %1</translation>
    </message>
    <message>
        <source>Done as %1</source>
        <translation>Fertig als %1</translation>
    </message>
    <message>
        <source>&quot;%1&quot; is not a format Tunevert reads; these are: %2</source>
        <translatorcomment>Glossar: Tunevert, Quorvel Software: Namen, unübersetzt</translatorcomment>
        <translation>„%1“ ist kein Format, das Tunevert liest; lesbar sind: %2</translation>
    </message>
    <message>
        <source>%1 to convert, %2 to copy, %3 unchanged, %4 to remove</source>
        <translation>%1 umzuwandeln, %2 zu kopieren, %3 unverändert, %4 zu entfernen</translation>
    </message>
    <message>
        <source>, %1 skipped</source>
        <translation>, %1 übersprungen</translation>
    </message>
    <message>
        <source>Removed from %1:</source>
        <translation>Entfernt aus %1:</translation>
    </message>
    <message>
        <source>... and %1 more</source>
        <translation>… und %1 weitere</translation>
    </message>
    <message>
        <source>Stop the running batch</source>
        <translatorcomment>Glossar: batch = Stapel</translatorcomment>
        <translation>Den laufenden Stapel anhalten</translation>
    </message>
    <message>
        <source>A conversion is running. Stop it and quit?</source>
        <translation>Eine Umwandlung läuft. Anhalten und beenden?</translation>
    </message>
    <message>
        <source>Tunevert is updated through the system&apos;s package manager.</source>
        <translatorcomment>Glossar: Tunevert, Quorvel Software: Namen, unübersetzt</translatorcomment>
        <translation>Tunevert wird über die Paketverwaltung des Systems aktualisiert.</translation>
    </message>
    <message>
        <source>The update did not succeed: %1</source>
        <translation>Die Aktualisierung ist fehlgeschlagen: %1</translation>
    </message>
    <message>
        <source>You are using the current version</source>
        <translation>Sie verwenden die aktuelle Version</translation>
    </message>
    <message>
        <source>Downloading..</source>
        <translation>Wird heruntergeladen …</translation>
    </message>
    <message>
        <source>Quality:</source>
        <translatorcomment>Glossar: Quality = Qualität (Vorbis-Qualitätsstufe)</translatorcomment>
        <translation>Qualität:</translation>
    </message>
    <message>
        <source>Level:</source>
        <translatorcomment>Glossar: Level = Stufe (FLAC-Kompressionsstufe)</translatorcomment>
        <translation>Stufe:</translation>
    </message>
    <message>
        <source>Mp3 Files</source>
        <translation>MP3-Dateien</translation>
    </message>
    <message>
        <source>PCM Audio</source>
        <translation>PCM-Audio</translation>
    </message>
    <message>
        <source>MPEG-4 Audio</source>
        <translation>MPEG-4-Audio</translation>
    </message>
    <message>
        <source>Cue Sheets</source>
        <translatorcomment>Glossar: cue sheet = Cue-Sheet</translatorcomment>
        <translation>Cue-Sheets</translation>
    </message>
    <message>
        <source>All Supported Formats (%1)</source>
        <translation>Alle unterstützten Formate (%1)</translation>
    </message>
</context>
<context>
    <name>TWuBrowser</name>
    <message>
        <source>The server answered %1.</source>
        <translation>Der Server antwortete mit %1.</translation>
    </message>
    <message>
        <source>The page %1 could not be shown: %2</source>
        <translation>Die Seite %1 konnte nicht angezeigt werden: %2</translation>
    </message>
</context>
<context>
    <name>TfrmUpdate</name>
    <message>
        <source>Update Available</source>
        <translation>Aktualisierung verfügbar</translation>
    </message>
    <message>
        <source>Not Now</source>
        <translation>Nicht jetzt</translation>
    </message>
    <message>
        <source>Update</source>
        <translation>Aktualisieren</translation>
    </message>
</context>
<context>
    <name>Tfrm_ShowInfoUpdate</name>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Abbrechen</translation>
    </message>
    <message>
        <source>&amp;OK</source>
        <translation>&amp;OK</translation>
    </message>
    <message>
        <source>&amp;Cancel</source>
        <translation>&amp;Abbrechen</translation>
    </message>
    <message>
        <source>C&amp;heck for updates in the future</source>
        <translation>&amp;Künftig nach Aktualisierungen suchen</translation>
    </message>
</context>
<context>
    <name>tunevert-cli</name>
    <message>
        <source>%1 takes a bitrate from %2 to %3</source>
        <translation>%1 erwartet eine Bitrate von %2 bis %3</translation>
    </message>
    <message>
        <source>%1 takes a level from %2 to %3</source>
        <translation>%1 erwartet eine Stufe von %2 bis %3</translation>
    </message>
    <message>
        <source>%1 takes a quality from %2 to %3</source>
        <translation>%1 erwartet eine Qualität von %2 bis %3</translation>
    </message>
    <message>
        <source>unsupported bitrate &apos;%1&apos; for %2</source>
        <translation>Bitrate &apos;%1&apos; wird für %2 nicht unterstützt</translation>
    </message>
    <message>
        <source>%1 applies to %2 only</source>
        <translation>%1 gilt nur für %2</translation>
    </message>
    <message>
        <source> and </source>
        <translation> und </translation>
    </message>
    <message>
        <source>--log needs a file</source>
        <translation>--log braucht eine Datei</translation>
    </message>
    <message>
        <source>--replaygain takes track or album</source>
        <translation>--replaygain erwartet track oder album</translation>
    </message>
    <message>
        <source>--normalize takes a loudness in LUFS from -50 to 0, such as -18</source>
        <translation>--normalize erwartet eine Lautheit in LUFS von -50 bis 0, etwa -18</translation>
    </message>
    <message>
        <source>--name needs a template</source>
        <translation>--name braucht eine Vorlage</translation>
    </message>
    <message>
        <source>--copy takes formats this program reads, such as mp3,ogg</source>
        <translation>--copy erwartet Formate, die dieses Programm liest, etwa mp3,ogg</translation>
    </message>
    <message>
        <source>--copy takes formats this program reads, such as mp3,ogg; not &apos;%1&apos;</source>
        <translation>--copy erwartet Formate, die dieses Programm liest, etwa mp3,ogg; nicht &apos;%1&apos;</translation>
    </message>
    <message>
        <source>--max-rate takes a sample rate from 8000 to 192000 Hz</source>
        <translation>--max-rate erwartet eine Abtastrate von 8000 bis 192000 Hz</translation>
    </message>
    <message>
        <source>--max-bits takes 16 or 24</source>
        <translation>--max-bits erwartet 16 oder 24</translation>
    </message>
    <message>
        <source>--cover-max takes a number of pixels from 16 to 65535</source>
        <translation>--cover-max erwartet eine Pixelzahl von 16 bis 65535</translation>
    </message>
    <message>
        <source>--shard takes K/N, K from 1 to N, such as 2/4</source>
        <translation>--shard erwartet K/N, K von 1 bis N, etwa 2/4</translation>
    </message>
    <message>
        <source>-f needs a format</source>
        <translation>-f braucht ein Format</translation>
    </message>
    <message>
        <source>unknown format &apos;%1&apos;</source>
        <translation>unbekanntes Format &apos;%1&apos;</translation>
    </message>
    <message>
        <source>-b needs a bitrate</source>
        <translation>-b braucht eine Bitrate</translation>
    </message>
    <message>
        <source>--rate takes a sample rate from 8000 to 192000 Hz</source>
        <translation>--rate erwartet eine Abtastrate von 8000 bis 192000 Hz</translation>
    </message>
    <message>
        <source>--channels takes 1 or 2</source>
        <translation>--channels erwartet 1 oder 2</translation>
    </message>
    <message>
        <source>--bits takes 16 or 24</source>
        <translation>--bits erwartet 16 oder 24</translation>
    </message>
    <message>
        <source>-o needs a folder</source>
        <translation>-o braucht einen Ordner</translation>
    </message>
    <message>
        <source>-j needs a number of files</source>
        <translation>-j braucht eine Anzahl von Dateien</translation>
    </message>
    <message>
        <source>-j takes a number from 1 to 256, not &apos;%1&apos;</source>
        <translation>-j erwartet eine Zahl von 1 bis 256, nicht &apos;%1&apos;</translation>
    </message>
    <message>
        <source>--existing needs overwrite, skip or rename</source>
        <translation>--existing braucht overwrite, skip oder rename</translation>
    </message>
    <message>
        <source>--existing takes overwrite, skip or rename, not &apos;%1&apos;</source>
        <translation>--existing erwartet overwrite, skip oder rename, nicht &apos;%1&apos;</translation>
    </message>
    <message>
        <source>unknown option &apos;%1&apos;</source>
        <translation>unbekannte Option &apos;%1&apos;</translation>
    </message>
    <message>
        <source>no files given</source>
        <translation>keine Dateien angegeben</translation>
    </message>
    <message>
        <source>--mirror needs the output folder given with -o</source>
        <translation>--mirror braucht den mit -o angegebenen Zielordner</translation>
    </message>
    <message>
        <source>--rate and --max-rate exclude each other</source>
        <translation>--rate und --max-rate schließen einander aus</translation>
    </message>
    <message>
        <source>--bits and --max-bits exclude each other</source>
        <translation>--bits und --max-bits schließen einander aus</translation>
    </message>
    <message>
        <source>%1 converted, %2 copied, %3 unchanged, %4 removed, %5 failed, %6 skipped in %7</source>
        <translation>%1 umgewandelt, %2 kopiert, %3 unverändert, %4 entfernt, %5 fehlgeschlagen, %6 übersprungen in %7</translation>
    </message>
    <message>
        <source>%1 converted, %2 unchanged, %3 removed, %4 failed, %5 skipped in %6</source>
        <translation>%1 umgewandelt, %2 unverändert, %3 entfernt, %4 fehlgeschlagen, %5 übersprungen in %6</translation>
    </message>
    <message>
        <source>%1 converted, %2 copied, %3 failed, %4 skipped in %5</source>
        <translation>%1 umgewandelt, %2 kopiert, %3 fehlgeschlagen, %4 übersprungen in %5</translation>
    </message>
    <message>
        <source>%1 converted, %2 failed, %3 skipped in %4</source>
        <translation>%1 umgewandelt, %2 fehlgeschlagen, %3 übersprungen in %4</translation>
    </message>
    <message>
        <source>dry run: %1 to convert, %2 to copy, %3 to remove, %4 unchanged, %5 skipped</source>
        <translation>Probelauf: %1 umzuwandeln, %2 zu kopieren, %3 zu entfernen, %4 unverändert, %5 übersprungen</translation>
    </message>
    <message>
        <source>no supported audio files in the folders given</source>
        <translation>keine unterstützten Audiodateien in den angegebenen Ordnern</translation>
    </message>
    <message>
        <source>numbered: %1 is taken</source>
        <translation>nummeriert: %1 ist vergeben</translation>
    </message>
    <message>
        <source>warning: %1</source>
        <translation>Warnung: %1</translation>
    </message>
    <message>
        <source>interrupted; %1 of %2 files converted, no partial file left</source>
        <translation>unterbrochen; %1 von %2 Dateien umgewandelt, keine halbe Datei zurückgelassen</translation>
    </message>
    <message>
        <source>standard output closed; %1 of %2 files converted, no partial file left</source>
        <translation>Standardausgabe geschlossen; %1 von %2 Dateien umgewandelt, keine halbe Datei zurückgelassen</translation>
    </message>
    <message>
        <source> or </source>
        <translation> oder </translation>
    </message>
    <message>
        <source>output format: %1 (default mp3)</source>
        <translation>Ausgabeformat: %1 (Vorgabe mp3)</translation>
    </message>
    <message>
        <source>; %1 uses %2 unless -b is given</source>
        <translation>; %1 verwendet %2, sofern -b nicht angegeben ist</translation>
    </message>
    <message>
        <source>bitrate for %1: %2 (default %3)</source>
        <translation>Bitrate für %1: %2 (Vorgabe %3)</translation>
    </message>
    <message>
        <source>; for %1: %2 (default %3)</source>
        <translation>; für %1: %2 (Vorgabe %3)</translation>
    </message>
    <message>
        <source>resample to HZ (8000 to 192000; default: the source&apos;s rate)</source>
        <translation>auf HZ umrechnen (8000 bis 192000; Vorgabe: die Abtastrate der Quelldatei)</translation>
    </message>
    <message>
        <source>1 mixes down to mono, 2 to stereo (default: the source&apos;s)</source>
        <translation>1 mischt zu Mono herunter, 2 zu Stereo (Vorgabe: wie die Quelldatei)</translation>
    </message>
    <message>
        <source>16 or 24 bits for %1 (default: the source&apos;s; fewer dither)</source>
        <translation>16 oder 24 Bit für %1 (Vorgabe: wie die Quelldatei; weniger mit Dithering)</translation>
    </message>
    <message>
        <source>when an output file exists: overwrite (default), skip, or rename
(write &quot;name (2).ext&quot;)</source>
        <translation>wenn eine Ausgabedatei existiert: overwrite (überschreiben, Vorgabe), skip
(überspringen) oder rename (als &quot;name (2).ext&quot; schreiben)</translation>
    </message>
    <message>
        <source>leave a file alone when its output exists and is newer than it</source>
        <translation>eine Datei auslassen, wenn ihre Ausgabedatei existiert und neuer ist</translation>
    </message>
    <message>
        <source>recreate each file&apos;s folder, relative to the FOLDER it was found
under, below the output folder</source>
        <translation>den Ordner jeder Datei, relativ zu dem FOLDER, in dem
sie gefunden wurde, unter dem Ausgabeordner nachbilden</translation>
    </message>
    <message>
        <source>do not carry the sources&apos; tags and pictures into the outputs</source>
        <translation>Tags und Bilder der Quelldateien nicht in die Ausgabedateien übernehmen</translation>
    </message>
    <message>
        <source>convert disc images whole, ignoring their cue sheets</source>
        <translation>CD-Abbilder als Ganzes umwandeln, ohne ihre Cue-Sheets</translation>
    </message>
    <message>
        <source>name outputs from their tags, &apos;/&apos; making folders, for example
&quot;{albumartist|artist}/{album}/{track:02} {title}&quot;; fields: artist,
albumartist, album, title, track, tracktotal, disc, disctotal,
year, genre, composer, source, folder; {a|b|Text} takes the first
that is set; {track:02} pads with zeros</source>
        <translation>Ausgabedateien nach ihren Tags benennen, &apos;/&apos; legt Ordner
an, zum Beispiel &quot;{albumartist|artist}/{album}/{track:02} {title}&quot;;
Felder: artist, albumartist, album, title, track, tracktotal,
disc, disctotal, year, genre, composer, source, folder; {a|b|Text}
nimmt das erste gesetzte; {track:02} füllt mit Nullen auf</translation>
    </message>
    <message>
        <source>make names that FAT, exFAT and NTFS drives take</source>
        <translation>Namen bilden, die FAT-, exFAT- und NTFS-Laufwerke annehmen</translation>
    </message>
    <message>
        <source>copy sources already in one of these formats as they are, for
example mp3,ogg,opus,m4a</source>
        <translation>Quelldateien, die schon in einem dieser Formate vorliegen,
unverändert kopieren, zum Beispiel mp3,ogg,opus,m4a</translation>
    </message>
    <message>
        <source>resample only sources above HZ, to HZ</source>
        <translation>nur Quelldateien über HZ auf HZ umrechnen</translation>
    </message>
    <message>
        <source>reduce only sources above N bits (16 or 24), to N</source>
        <translation>nur Quelldateien über N Bit (16 oder 24) auf N reduzieren</translation>
    </message>
    <message>
        <source>scale embedded pictures larger than PX pixels down to PX (JPEG)</source>
        <translation>eingebettete Bilder über PX Pixel auf PX verkleinern (JPEG)</translation>
    </message>
    <message>
        <source>keep the output folder (-o) in step with the sources: convert what
is new or changed, remove outputs whose source is gone (only files
written by earlier mirror runs, recorded in the folder)</source>
        <translation>den Ausgabeordner (-o) mit den Quelldateien spiegeln: Neues oder Geändertes
umwandeln, Ausgabedateien ohne Quelldatei entfernen (nur von
früheren Spiegelläufen geschriebene, im Ordner vermerkte Dateien)</translation>
    </message>
    <message>
        <source>list what would be converted, copied, removed and left, and stop</source>
        <translation>auflisten, was umgewandelt, kopiert, entfernt und belassen würde, und aufhören</translation>
    </message>
    <message>
        <source>write an .m3u8 playlist in each output folder</source>
        <translation>in jedem Ausgabeordner eine .m3u8-Wiedergabeliste schreiben</translation>
    </message>
    <message>
        <source>convert only the K-th of N slices of the batch (K from 1 to N), for
several processes or machines sharing the work</source>
        <translation>nur den K-ten von N Teilen des Stapels umwandeln (K von 1 bis
N), damit sich mehrere Prozesse oder Rechner die Arbeit teilen</translation>
    </message>
    <message>
        <source>put outputs in place without reading them back first</source>
        <translation>Ausgabedateien ablegen, ohne sie vorher zurückzulesen</translation>
    </message>
    <message>
        <source>write the batch&apos;s log to FILE as well as to
~/.local/state/tunevert/logs/, which keeps the last 20</source>
        <translation>das Protokoll des Stapels nach FILE schreiben und auch nach
~/.local/state/tunevert/logs/, das die letzten 20 behält</translation>
    </message>
    <message>
        <source>measure each output&apos;s loudness and write ReplayGain tags (R128
gains for Opus); album also writes each album&apos;s values: the files
sharing album and album artist tags, or one folder without them</source>
        <translation>die Lautheit jeder Ausgabedatei messen und ReplayGain-Tags schreiben (R128-Verstärkungen
für Opus); album schreibt auch die Werte jedes Albums: die Dateien
mit gleichen Album- und Albuminterpret-Tags, oder ein Ordner ohne sie</translation>
    </message>
    <message>
        <source>bring each output (each album, with --replaygain album) to LUFS,
such as -18, never past a true peak of -1 dBTP: Opus in its
header, other formats in their samples</source>
        <translation>jede Ausgabedatei (jedes Album, mit --replaygain album) auf
LUFS bringen, etwa -18, nie über einen True Peak von -1 dBTP:
Opus in seinem Header, andere Formate in ihren Samples</translation>
    </message>
    <message>
        <source>convert nothing: print each FILE&apos;s loudness (EBU R128), its range
and true peak, and with several files the album&apos;s</source>
        <translation>nichts umwandeln: Lautheit (EBU R128), Lautheitsbereich und True Peak
jeder FILE ausgeben, bei mehreren Dateien auch die des Albums</translation>
    </message>
    <message>
        <source>print only failures</source>
        <translation>nur Fehlschläge ausgeben</translation>
    </message>
    <message>
        <source>show this text</source>
        <translation>diesen Text zeigen</translation>
    </message>
    <message>
        <source>show the version</source>
        <translation>die Version zeigen</translation>
    </message>
    <message>
        <source>Usage:</source>
        <translation>Aufruf:</translation>
    </message>
    <message>
        <source>Converts each FILE (%1), and every such file below each FOLDER, several at once. A disc image with a cue sheet (a .cue FILE, one beside the image with its name, or one inside it) converts into its tracks, named &quot;NN Title&quot;.</source>
        <translation>Wandelt jede FILE (%1) und jede solche Datei unter jedem FOLDER um, mehrere gleichzeitig. Ein CD-Abbild mit Cue-Sheet (eine .cue-FILE, eine gleichnamige neben dem Abbild oder eine darin) wird in seine Titel umgewandelt, benannt &quot;NN Title&quot;.</translation>
    </message>
    <message>
        <source>output folder, created when missing (default: the current folder)</source>
        <translation>Ausgabeordner, wird bei Bedarf angelegt (Vorgabe: der aktuelle Ordner)</translation>
    </message>
    <message>
        <source>convert N files at once (default: the number of cores, here %1)</source>
        <translation>N Dateien gleichzeitig umwandeln (Vorgabe: die Anzahl der Kerne, hier %1)</translation>
    </message>
    <message>
        <source>Two sources with the same name never write one output: the later one gets a numbered
name. Failures go to standard error.</source>
        <translation>Zwei Quelldateien mit gleichem Namen schreiben nie dieselbe Ausgabedatei: die spätere
bekommt einen nummerierten Namen. Fehlschläge gehen auf die Standardfehlerausgabe.</translation>
    </message>
    <message>
        <source>Exit status: 0 when every file converted or was skipped, 1 when any failed, 2 for usage
errors, 130 (Ctrl+C), 143 (SIGTERM, or standard output closed) or 129 (SIGHUP) when
interrupted; an interrupted batch keeps the files it finished and leaves no partial
file. A second signal ends it at once.</source>
        <translation>Rückgabewert: 0, wenn jede Datei umgewandelt oder übersprungen wurde, 1, wenn eine fehlschlug,
2 bei Aufruffehlern, 130 (Strg+C), 143 (SIGTERM oder Standardausgabe geschlossen)
oder 129 (SIGHUP) bei Unterbrechung; ein unterbrochener Stapel behält die fertigen
Dateien und hinterlässt keine halbe Datei. Ein zweites Signal beendet ihn sofort.</translation>
    </message>
</context>
</TS>
